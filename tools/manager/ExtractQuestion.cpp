/*
 * Settles whether an extraction may write over a file on disk. ExtractReplaces gives authoring's
 * replace rule a callback that gathers the size and time of both files and passes them to the
 * window's question. A skip is noted in the outcome and returned as false, while a cancel is noted
 * and leaves as an exception.
 */
#include "tools/manager/ExtractQuestion.h"

#include "authoring/ExtractPipeline.h"
#include "authoring/HostFiles.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "tools/manager/WideText.h"

namespace pictavo::manager {

namespace fsys = std::filesystem;

namespace {

// The stored file's own size (the directory holds the stored bytes only);
// -1 when it cannot be read.
int64_t OriginalSize(TSingleFileSystem& fs, const std::string& path, const std::string& password) {
  // Opening or sizing the file may fail; that costs the question one figure and does not end the
  // extraction.
  try {
    TSFSFileStream stream(&fs, path, kReadOnly, password);
    return stream.GetSize();
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

bool ExtractReplaces(TSingleFileSystem& fs, const std::string& path, const EntryDetails& e, const fsys::path& target,
                     const std::string& password, authoring::Existing& policy, const AskReplaceFile& ask,
                     ExtractOutcome& outcome) {
  bool quit = false;
  // Only the shown name loses its leading backslash ("\a\b.txt" becomes "a\b.txt"); the stored
  // file is opened by the full path.
  const std::string shown = ShownName(fs.NameCodePage(), !path.empty() && path[0] == '\\' ? path.substr(1) : path);
  const bool replace = authoring::Replaces(
      target, policy,
      ask ? authoring::AskReplace([&](const fsys::path&) {
        // Gathered inside the callback, so the stored file is opened only when a question is
        // really put.
        ReplaceQuestion q;
        q.Target = target;
        q.StoredSize = OriginalSize(fs, path, password);
        q.StoredTime = e.LastWriteTime;
        std::error_code error;
        const auto size = fsys::file_size(target, error);
        // If the size cannot be read, HostSize stays at -1, unknown.
        if (!error) q.HostSize = static_cast<int64_t>(size);
        q.HostTime = authoring::FileWriteTime(target);
        return ask(q);
      })
          : authoring::AskReplace(),
      quit);
  if (quit) {
    // Recorded before the throw, because the exception carries no path.
    outcome.StoppedAt = shown;
    throw authoring::ExtractPipeline::Stopped{};
  }
  if (!replace) outcome.Skipped.push_back(shown);
  return replace;
}

}  // namespace pictavo::manager
