/*
 * Gathers what is known of a stored entry or of a whole storage as label and value lines, and
 * shows such lines in a modal window. EntryProperties and StorageProperties only build the lists,
 * and ShowPropertiesWindow takes any list, so gathering and display meet in PropertyLine alone.
 * For a file, the directory entry supplies part of the lines, while size, compression and
 * dimensions need its content opened. What cannot be learned becomes words in the value, so that
 * the remaining lines still appear.
 */
#include "tools/manager/PropertiesDialog.h"

#include <cstdio>

#include "authoring/StoredPaths.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tools/manager/Feedback.h"
#include "tools/manager/PictureSize.h"
#include "tools/manager/StorageTasks.h"
#include "tools/manager/WideText.h"
#include "ui/DialogFrame.h"

namespace pictavo::manager {

namespace {

namespace fsys = std::filesystem;

// Turns the page counts of a storage into bytes: 3 pages are 12288 bytes.
constexpr int kPageBytes = 4096;

// Only exactly 1 takes the singular, so 0 gives "0 bytes".
std::string Bytes(int64_t n) { return Thousands(n) + (n == 1 ? " byte" : " bytes"); }

std::string LocalTimeText(uint64_t fileTime) {
  // Zero is taken as no time recorded; converted, it would show a date in 1601.
  if (fileTime == 0) return "unknown";
  // The 64-bit time is split into FILETIME's halves: the first cast keeps the low 32 bits, the
  // shift brings down the high ones.
  FILETIME utc{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)}, local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return "unknown";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

// The stored files and folders under a folder, and what the files take.
void Tally(TSingleFileSystem& fs, int32_t folderNo, int64_t& files, int64_t& folders, int64_t& stored, int depth = 0) {
  // The outer call starts at 0, so levels 0 to 256 are read. A folder found at level 256 is still
  // counted, but not what it holds.
  if (depth > 256) return;  // a directory that loops is damage; the check reports it
  for (const EntryDetails& e : fs.FolderEntries(folderNo)) {
    if (e.IsFolder()) {
      ++folders;
      // The same three counters go down by reference, so the sums cover the whole tree. The folder
      // first asked about is not counted itself.
      Tally(fs, e.EntryNo, files, folders, stored, depth + 1);
    } else {
      ++files;
      stored += e.StoredSize;
    }
  }
}

class PropertiesWindow : public dialogs::ModalDialog {
public:
  // Holds references only: the caption and the lines must live until the window has closed.
  PropertiesWindow(const std::string& caption, const std::vector<PropertyLine>& lines)
      : FCaption(caption), FLines(lines) {}

protected:
  void Build(HWND d) override {
    constexpr int kRow = 22, kWidth = 460;
    // 12 pixels above, 22 for each line and 50 below for the button: 8 lines make 12 + 176 + 50 =
    // 238. The button at height - 38 then starts 12 pixels under the last row.
    const int height = 12 + static_cast<int>(FLines.size()) * kRow + 50;
    dialogs::SetClientSize(d, kWidth, height);
    const HFONT font = DialogFont(d);
    for (size_t i = 0; i < FLines.size(); ++i) {
      const int y = 12 + static_cast<int>(i) * kRow;
      const int id = kPropertyLabel + 2 * static_cast<int>(i);
      dialogs::AddControl(d, "STATIC", FLines[i].Label + ":", SS_LEFT | SS_NOPREFIX, id, 12, y, 130, 18);
      // SS_NOPREFIX keeps an ampersand in a name from being taken as an underline mark, and
      // SS_ENDELLIPSIS ends a value too long for its row with dots.
      HWND value = CreateWindowExW(0, L"STATIC", Wide(FLines[i].Value).c_str(),
                                   WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 150, y, kWidth - 162,
                                   18, d, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id + 1)),
                                   dialogs::ModuleInstance(), nullptr);
      SendMessageW(value, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    dialogs::AddControl(d, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, kWidth - 92, height - 38, 80, 26);
    // The template's caption is 8-bit; a name may need more.
    SetWindowTextW(d, Wide(FCaption).c_str());
    dialogs::CenterOnScreen(d);
  }

  bool Command(HWND d, int id, int code) override {
    // There is nothing to accept or discard, so both ids simply close the window.
    if (id == IDOK || id == IDCANCEL) {
      Close(d, id);
      return true;
    }
    return ModalDialog::Command(d, id, code);
  }

private:
  const std::string& FCaption;
  const std::vector<PropertyLine>& FLines;
};

}  // namespace

std::vector<PropertyLine> EntryProperties(TSingleFileSystem& fs, int32_t entryNo, const std::string& password) {
  const EntryDetails e = fs.EntryInfo(entryNo);
  const CodePage& names = fs.NameCodePage();
  std::vector<PropertyLine> lines;
  lines.push_back({"Name", ShownName(names, e.Name)});
  lines.push_back({"Folder", ShownName(names, EntryPath(fs, e.ParentNo))});
  const bool enciphered = fs.StorageInfo().Encrypted;
  // Used for folders and for files without a password of their own, which share the storage's
  // protection.
  const std::string storageKey = enciphered ? "the storage's password (its pages enciphered)" : "none";
  if (e.IsFolder()) {
    int64_t files = 0, folders = 0, stored = 0;
    Tally(fs, entryNo, files, folders, stored);
    lines.push_back({"Contents", Counted(files, "file", "files") + ", " + Counted(folders, "folder", "folders")});
    lines.push_back({"Stored size", Bytes(stored)});
    lines.push_back({"Protection", storageKey});
  } else {
    const std::string path = EntryPath(fs, entryNo);
    // These three hold the text for a file that is not opened; the block below replaces them when
    // it is.
    std::string size = "unknown (it has its own password)", compression = size, dimensions = size;
    const bool open = !e.HasPassword || FilePasswordFits(fs, path, password);
    // A file with its own password is not opened on an empty one, even if FilePasswordFits agreed,
    // and the three values stay unknown.
    if (open && !(e.HasPassword && password.empty())) {
      try {
        TSFSFileStream stream(&fs, path, kReadOnly, password);
        size = Bytes(stream.GetSize());
        compression = CompressionName(stream.Stream().CompressionType());
        // Comes after the size and the compression because it moves the stream's position and may
        // throw on a read error.
        const std::optional<PictureSize> picture = ReadPictureSize(stream);
        dimensions = picture ? DimensionsText(*picture) + " pixels" : "none (not a JPEG, PNG, GIF or BMP picture)";
      } catch (const std::exception&) {
        // All three are overwritten, even if the size had already been read when the error came,
        // so that the lines do not mix facts with a failure.
        size = compression = dimensions = "unknown (the stored file cannot be read)";
      }
    }
    lines.push_back({"Size", size});
    // Taken from the directory entry, so it is given even when the content cannot be opened.
    lines.push_back({"Stored size", Bytes(e.StoredSize)});
    lines.push_back({"Compression", compression});
    lines.push_back({"Protection", e.HasPassword ? "its own password (its pages enciphered with a key of its own)"
                                                 : storageKey});
    lines.push_back({"Dimensions", dimensions});
  }
  lines.push_back({"Created", LocalTimeText(e.CreationTime)});
  lines.push_back({"Modified", LocalTimeText(e.LastWriteTime)});
  return lines;
}

std::vector<PropertyLine> StorageProperties(TSingleFileSystem& fs, const fsys::path& storage) {
  const StorageSummary info = fs.StorageInfo();
  const StorageLayout& layout = info.Layout;
  std::vector<PropertyLine> lines;
  lines.push_back({"File", PathText(storage)});
  int64_t total = 0;
  const size_t parts = layout.PartFiles.size();
  lines.push_back({"Parts", parts > 1 ? Thousands(static_cast<int64_t>(parts)) + " (split)" : "1 (not split)"});
  for (size_t i = 0; i < parts; ++i) {
    // The engine names its parts in the ANSI code page.
    const std::string& part = layout.PartFiles[i];
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // -1 marks a part whose attributes cannot be read, as 0 is a real size. Otherwise the two
    // 32-bit halves are joined: high 1 and low 0 make 4294967296.
    int64_t bytes = -1;
    if (GetFileAttributesExA(part.c_str(), GetFileExInfoStandard, &data))
      bytes = static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    if (bytes > 0) total += bytes;
    // The colon counts as a separator too, so that "D:store.dat" is shown as "store.dat".
    const size_t slash = part.find_last_of("\\/:");
    const std::string name = Utf8(Wide(slash == std::string::npos ? part : part.substr(slash + 1)));
    // Of several parts an unreadable one is still listed, as "cannot be read"; a single file that
    // cannot be read gets no line here.
    if (parts > 1 || bytes >= 0)
      lines.push_back({parts > 1 ? "Part " + std::to_string(i + 1) : "File size",
                       name + ", " + (bytes >= 0 ? Bytes(bytes) : "cannot be read")});
  }
  // The sum covers only the parts that could be read. For a single file it would repeat the line
  // above.
  if (parts > 1) lines.push_back({"Total size", Bytes(total)});
  if (layout.StartOffset > 0)
    lines.push_back({"Embedded", "after " + Bytes(layout.StartOffset) + " of other data in its first file"});
  const int64_t pages = info.Header.FilePageCount();
  lines.push_back({"Pages", Thousands(pages) + " of " + Bytes(kPageBytes)});
  lines.push_back({"Total space", Bytes(pages * kPageBytes)});
  lines.push_back({"Free space", Bytes(info.FreePages * kPageBytes) + " (" + Counted(info.FreePages, "page", "pages") + ")"});
  lines.push_back({"Contents", Counted(info.Files, "file", "files") + ", " + Counted(info.Folders, "folder", "folders")});
  lines.push_back({"Protection", info.Encrypted ? "password (every page enciphered with Rijndael)" : "none"});
  lines.push_back({"Own passwords", Counted(info.FilesWithPassword, "file has one", "files have one")});
  lines.push_back({"Default compression", CompressionName(fs.DefaultCompression())});
  lines.push_back({"Code page of names", std::to_string(fs.NameCodePage().Number())});
  return lines;
}

void ShowPropertiesWindow(HWND owner, const std::string& caption, const std::vector<PropertyLine>& lines) {
  PropertiesWindow window(caption, lines);
  // The frame takes an 8-bit caption, in which some letters may be lost; Build then sets the full
  // one from the same string.
  window.ShowModal(owner, Ansi(caption));
}

}  // namespace pictavo::manager
