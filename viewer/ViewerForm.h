// The viewer form: a borderless window that becomes a child of a host
// object's window and holds an image view filling its client area, with the
// image input/output object attached to that view.
//
// TDM is the form itself; TPictavoH is the attached viewer, which remembers
// the object and variable names given to the Init action and answers the
// host's message $04FA with LParam 4 by taking its parent's client size.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "viewer/ImageIO.h"
#include "viewer/ImageView.h"

namespace pictavo::viewer {

class TDM {
public:
  // Designed client size of the form.
  static constexpr int kDesignWidth = 499;
  static constexpr int kDesignHeight = 314;

  // A hidden child window of parent; raises when parent is no window.
  explicit TDM(HWND parent);
  virtual ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  HWND Handle() const { return FHandle; }
  ImageView& image() { return *FImage; }
  ImageLoader& ImageIO() { return *FImageIO; }

  // Moves the form to 0,0 of its parent with the parent's client size, at the
  // top of the sibling order, shown.
  void FillParent();

protected:
  virtual bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND FHandle = nullptr;
  std::unique_ptr<ImageView> FImage;
  std::unique_ptr<ImageLoader> FImageIO;
};

// The message by which the host asks an embedded control to follow its
// parent's size (with LParam kResizeToParent).
constexpr UINT kHostResizeMessage = 0x04FA;
constexpr LPARAM kResizeToParent = 4;

class TPictavoH : public TDM {
public:
  TPictavoH(HWND parent, std::string objectName, std::string variableName)
      : TDM(parent), ObjectName(std::move(objectName)), VariableName(std::move(variableName)) {}

  const std::string ObjectName;
  const std::string VariableName;

protected:
  bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

}  // namespace pictavo::viewer
