// The commands that read a storage: list, cat and extract. The storage is
// opened for reading only; nothing here changes it.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "common/Error.h"
#include "storage/check/Leftovers.h"
#include "storage/engine/platform/EnginePlatform.h"
#include "storage/filesystem/streams/SFSFileStream.h"
#include "storage/filesystem/streams/SFSUserFileStream.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "authoring/ExtractPipeline.h"
#include "authoring/Extraction.h"
#include "authoring/Failure.h"
#include "authoring/HostFiles.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/PasswordInput.h"
#include "tools/pictavo/ProgressBar.h"
#include "tools/pictavo/StorageSession.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

using authoring::ExtractPipeline;

namespace {
// Standard output refused bytes: no later file can be written either.
struct OutputFailure {};

constexpr int32_t kChunk = 4 * 1024 * 1024;
// cat's chunk of a stored (type 0) file: 64 whole data areas of 4064 bytes,
// one run of pages for the file system. Each chunk is read and written while
// it is still in the processor's cache, as cat's own buffer is; a 4 MiB chunk
// is not, and reading it again for the write costs more than the syscalls
// saved (the compressed types keep kChunk, which lets whole blocks be
// decompressed side by side into it).
constexpr int32_t kStoredChunk = 64 * 4064;
// An enciphered file read with helper threads hands its runs to them, each
// transferring one and deciphering it while another transfers the next: four
// runs a thread keep every thread busy for a while between two writes (fewer
// cost more in hand-overs than they save).
int32_t StoredChunk(bool enciphered, int threads) {
  return enciphered && threads > 1 ? 4 * threads * kStoredChunk : kStoredChunk;
}

// Opens a stored file for reading. A file with its own password that the
// given one does not open is asked for on the terminal (prompt) or refused
// (no prompt).
// threads: as SetThreads, but 0 decompresses the blocks ahead on every core.
// beforePrompt runs before the prompt is shown (the progress line goes).
std::unique_ptr<TSFSFileStream> OpenStored(TSingleFileSystem& fs, const std::string& name,
                                           const std::string& password, FilePasswordPrompt* prompt,
                                           int threads = 0, const std::function<void()>& beforePrompt = {}) {
  fs.OnPassword = [prompt, beforePrompt](TSingleFileSystem& sender, const std::string& file, std::string& typed,
                                         bool& cancel) {
    cancel = true;
    if (prompt == nullptr) return;
    if (beforePrompt) beforePrompt();
    const int32_t n = FindEntry(sender, file);
    cancel = !prompt->Ask(file, n >= 0 ? sender.PasswordQuestion(n) : std::string(), typed);
  };
  try {
    auto stream = std::make_unique<TSFSFileStream>(&fs, name, kReadOnly, password);
    stream->Stream().SetThreads(threads == 0 ? authoring::UsableProcessors() : threads);
    return stream;
  } catch (const Exception&) {
    const int32_t n = FindEntry(fs, name);
    if (n == kDirRoot || (n >= 0 && fs.EntryInfo(n).IsFolder()))
      throw WordedError(ShownName(name) + ": is a folder, not a file");
    if (n < 0) throw WordedError(ShownName(name) + ": no such file in the storage");
    if (prompt != nullptr && prompt->WasAsked()) {
      if (!password.empty()) throw WordedError(fs.FileName + ": wrong password for " + ShownName(name));
      throw WordedError(ShownName(name) + ": has its own password: give it with --file-password-file FILE");
    }
    throw;
  }
}

// The error of a read that delivered nothing, after done of size bytes.
WordedError ReadFailure(const TSingleFileSystem& fs, const std::string& name, int64_t done, int64_t size) {
  return WordedError(ShownName(name) + ": cannot read it: " + EngineCodeText(fs.LastError) + " after " +
                   std::to_string(done) + " of " + Counted(size, "byte", "bytes"));
}

// Copies the whole stored file to a sink, in chunks of at most maxChunk
// bytes; a short read is an error, never a shorter file.
template <class Sink>
void CopyOut(TSingleFileSystem& fs, TSFSFileStream& stream, const std::string& name, ProgressBar* bar,
             Sink&& sink, int32_t maxChunk = kChunk) {
  const int64_t size = stream.GetSize();
  int64_t done = 0;
  int64_t chunk = 0;
  if (bar != nullptr)
    stream.OnProgress = [bar, &done, &chunk, size](TStream&, double percent) {
      bar->Update((static_cast<double>(done) + chunk * percent / 100.0) / static_cast<double>(size));
    };
  // Not zeroed: every byte handed on has been read into it.
  const std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(size, maxChunk)))]);
  while (done < size) {
    chunk = std::min<int64_t>(size - done, maxChunk);
    const int32_t got = stream.Read(buffer.get(), static_cast<int32_t>(chunk));
    if (got <= 0) throw ReadFailure(fs, name, done, size);
    sink(buffer.get(), got);
    done += got;
  }
}

// CopyOut of a stored (type 0) file to standard output, as cat wants it: the
// data areas of pages without a cipher go out from the transfer buffer of
// their run of pages, in one gathered write per run, with no copy of ours in
// between (FileReadTo); deciphered ones from the chunk buffer.
void CatStored(TSingleFileSystem& fs, TSFSFileStream& stream, const std::string& name, int32_t maxChunk) {
  TSFSUserFileStream& data = stream.Stream().DataStream();
  const int64_t size = stream.GetSize();
  const std::unique_ptr<uint8_t[]> buffer(
      new uint8_t[static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(size, maxChunk)))]);
  const auto write = [](const DataPiece* pieces, size_t count) {
    if (!WriteStandardOutput(pieces, count)) throw OutputFailure{};
  };
  for (int64_t done = 0; done < size;) {
    const int32_t got =
        data.ReadTo(buffer.get(), static_cast<int32_t>(std::min<int64_t>(size - done, maxChunk)), write);
    if (got <= 0) throw ReadFailure(fs, name, done, size);
    done += got;
  }
}

// A FILETIME (UTC) as local "YYYY-MM-DD hh:mm:ss".
std::string FormatFileTime(uint64_t utc) {
  const uint64_t local = UtcFileTimeToLocal(utc);
  const int64_t seconds = static_cast<int64_t>(local / 10000000ULL);
  // Days from 1601-01-01 moved to days from 0000-03-01 for the civil calendar.
  int64_t days = seconds / 86400 + 584694;
  const int64_t secs = seconds % 86400;
  const int64_t era = days / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  return text;
}

// The listing name; a name with control characters cannot break the line.
// On a terminal a folder ends with "/", as people read it; elsewhere it
// carries "[DIR]" in front, as in the file list action, which scripts parse.
// With -r the name carries the path of its folder (prefix: "albums/").
std::string ListName(const EntryDetails& e, bool terminal, const std::string& prefix) {
  const std::string name = prefix + Escaped(ToLocalName(e.Name), true);
  if (!e.IsFolder()) return name;
  return terminal ? name + "/" : "[DIR]" + name;
}

// Sums of a --long listing: sizes of the files whose size could be read, and
// the stored sizes of the same files, for the ratio.
struct ListTotals {
  int64_t Files = 0, Folders = 0;
  int64_t Size = 0, Stored = 0;          // of every file whose size is known
  int64_t UnknownSize = 0;               // files with their own password or damaged
};

std::string LongLine(TSingleFileSystem& fs, const std::string& folder, const EntryDetails& e, bool terminal,
                     const std::string& prefix, ListTotals& totals) {
  const std::string path = JoinStoragePath(folder, e.Name);
  std::string size = "-", stored = "-", type = "-";
  if (e.IsFolder()) {
    ++totals.Folders;
  } else {
    ++totals.Files;
    stored = std::to_string(e.StoredSize);
    size = type = "?";
    if (!e.HasPassword) {
      try {
        auto stream = OpenStored(fs, path, "", nullptr, 1);
        size = std::to_string(stream->GetSize());
        type = CompressionTypeName(stream->Stream().CompressionType());
        totals.Size += stream->GetSize();
        totals.Stored += e.StoredSize;
      } catch (const Exception&) {
        // A damaged stored file still gets its line; check says what is wrong.
      }
    }
    if (size == "?") ++totals.UnknownSize;
  }
  char line[96];
  std::snprintf(line, sizeof line, "%12s %12s %-10s %c %s ", size.c_str(), stored.c_str(), type.c_str(),
                e.HasPassword ? 'P' : '-', FormatFileTime(e.LastWriteTime).c_str());
  return line + ListName(e, terminal, prefix);
}

std::string LongHeader() {
  char line[96];
  std::snprintf(line, sizeof line, "%12s %12s %-10s %c %-19s %s", "size", "stored", "type", 'P', "modified", "name");
  return line;
}

std::string LongTotals(const ListTotals& t) {
  char line[160];
  std::snprintf(line, sizeof line, "%12lld %12lld %s", static_cast<long long>(t.Size),
                static_cast<long long>(t.Stored), RatioText(t.Stored, t.Size).c_str());
  std::string text = std::string(line) + ", " + Counted(t.Files, "file", "files") + ", " +
                     Counted(t.Folders, "folder", "folders");
  if (t.UnknownSize > 0)
    text += " (" + Counted(t.UnknownSize, "file", "files") + " of unknown size not counted)";
  return text;
}

// Walks the entries to extract on the calling thread, which alone uses the
// storage: it reads each file's packed blocks (or plain bytes) and hands them
// to the pipeline, whose threads decompress and write them. An entry that
// fails is handed to the pipeline as a failure in its place and the walk goes
// on with the next; only a stop request ends it (Stopped).
class Extractor {
public:
  using Existing = authoring::Existing;

  Extractor(TSingleFileSystem& fs, ExtractPipeline& pipeline, std::filesystem::path directory,
            std::string password, std::map<std::string, bool> storageFiles, Existing existing)
      : FFs(fs), FPipeline(pipeline), FDirectory(std::move(directory)), FPassword(std::move(password)),
        FStorageFiles(std::move(storageFiles)), FExisting(existing) {}

  // The files the walk will meet and their stored bytes, for the progress
  // line; names that do not resolve count nothing.
  void Count(const std::vector<std::string>& names, int64_t& files, int64_t& bytes) {
    files = bytes = 0;
    const std::function<void(const EntryDetails&)> add = [&](const EntryDetails& e) {
      if (!e.IsFolder()) {
        ++files;
        bytes += e.StoredSize;
        return;
      }
      for (const EntryDetails& child : FFs.FolderEntries(e.EntryNo))
        if (!Leftover(child)) add(child);
    };
    const auto root = [&] {
      for (const EntryDetails& e : FFs.FolderEntries(kDirRoot))
        if (!Leftover(e)) add(e);
    };
    if (names.empty()) root();
    for (const std::string& name : names) {
      const int32_t n = FindEntry(FFs, name);
      if (n == kDirRoot) root();
      else if (n >= 0) add(FFs.EntryInfo(n));
    }
  }

  // Given before the walk; -v lists through it too.
  void Report(CommandProgress* progress, bool verbose) {
    FProgress = progress;
    FVerbose = verbose;
  }

  // The user answered "quit" at the question before this entry; empty when not.
  const std::string& QuitBefore() const { return FQuitBefore; }

  // Gives the folders extracted their stored times, once every file in them
  // is written (a file renamed into a folder moves the folder's time): the
  // deepest first, since setting a folder's time leaves its parent's alone.
  // A time that cannot be set is a failure of that folder.
  std::vector<ExtractPipeline::Failure> SetFolderTimes() {
    std::vector<ExtractPipeline::Failure> failures;
    for (auto it = FFolderTimes.rbegin(); it != FFolderTimes.rend(); ++it) {
      try {
        authoring::SetFileWriteTime(it->Local, it->Time);
      } catch (const std::exception&) {
        failures.push_back({it->Stored, std::current_exception()});
      }
    }
    return failures;
  }

  void All() {
    Guarded("\\", [&] { Children(kDirRoot, "\\", FDirectory); });
  }

  // A file or folder named on the command line, with the path above it.
  void Named(const std::string& name) {
    const int32_t n = FindEntry(FFs, name);
    if (n < kDirRoot) {
      FPipeline.Fail(std::make_exception_ptr(Exception(
          ShownName(name) + (HasWildcard(name) ? ": matches nothing in the storage" : ": no such file or folder in the storage"))));
      return;
    }
    if (n == kDirRoot) return All();
    std::string stored;  // failures name the entry by its path in the storage
    std::filesystem::path local = FDirectory;
    Guarded(name, [&] {
      for (const std::string& c : EntryComponents(FFs, n)) {
        stored += "\\" + c;
        local /= authoring::HostPath(ToLocalName(c));
      }
    });
    if (!stored.empty()) Guarded(stored, [&] { Visit(FFs.EntryInfo(n), stored, local); });
  }

private:
  template <class Step>
  void Guarded(const std::string& stored, Step&& step) {
    FPipeline.ThrowIfStopped();
    try {
      step();
    } catch (const ExtractPipeline::Stopped&) {
      throw;
    } catch (...) {
      FPipeline.Fail(std::current_exception(), stored);
    }
  }

  void Visit(const EntryDetails& entry, const std::string& stored, const std::filesystem::path& local) {
    if (entry.IsFolder()) {
      std::filesystem::create_directories(local);
      if (entry.LastWriteTime != 0) FFolderTimes.push_back({local, stored, entry.LastWriteTime});
      Children(entry.EntryNo, stored, local);
    } else {
      File(stored, local, entry.LastWriteTime, entry.StoredSize);
    }
  }

  // Each entry of the folder on its own: a name that cannot be a local file
  // name fails alone. The listing names the entries by number, so a name
  // that resolves to another entry (two alike in a damaged folder) cannot
  // make one of them stand in for the other.
  // A replacing add's temporary entry that an interrupted add left: it is no
  // file of the user's, and a walk does not write it out (naming it does).
  static bool Leftover(const EntryDetails& e) { return !e.IsFolder() && IsTemporaryEntryName(e.Name); }

  void Children(int32_t folderNo, const std::string& folder, const std::filesystem::path& local) {
    for (const EntryDetails& e : FFs.FolderEntries(folderNo)) {
      if (Leftover(e)) continue;
      const std::string stored = JoinStoragePath(folder, e.Name);
      Guarded(stored, [&] {
        if (!IsSafeLocalName(e.Name))
          throw Exception("the stored name " + QuotedName(ToLocalName(e.Name)) + " is not a safe file name");
        Visit(e, stored, local / authoring::HostPath(ToLocalName(e.Name)));
      });
    }
  }

  // Whether the file at local, when there is one, is to be replaced; the
  // question goes to the terminal. Quitting ends the walk (Stopped).
  bool Replaces(const std::string& stored, const std::filesystem::path& local, uint64_t writeTime,
                int64_t storedSize) {
    bool quit = false;
    const bool replace = authoring::Replaces(
        local, FExisting, [&](const std::filesystem::path&) { return Ask(stored, local, writeTime, storedSize); },
        quit);
    if (quit) {
      FQuitBefore = stored;
      throw ExtractPipeline::Stopped{};
    }
    return replace;
  }

  // The question names both files with their sizes and times, on lines of
  // their own (the progress line is wiped first and comes back below).
  authoring::ReplaceAnswer Ask(const std::string& stored, const std::filesystem::path& local, uint64_t writeTime,
                               int64_t storedSize) {
    std::error_code error;
    const auto hostSize = std::filesystem::file_size(local, error);
    const std::string existing = error ? "size unknown" : Counted(static_cast<int64_t>(hostSize), "byte", "bytes");
    const std::optional<uint64_t> hostTime = authoring::FileWriteTime(local);
    std::string size = Counted(storedSize, "byte", "bytes") + " stored";
    try {
      size = Counted(OpenStored(FFs, stored, FPassword, nullptr, 1)->GetSize(), "byte", "bytes");
    } catch (const Exception&) {
      // Its own password, or damage: the stored size says what it can.
    }
    if (FProgress != nullptr) FProgress->Wipe();
    std::cerr << "replace " << QuotedName(local.string()) << "?\n"
              << "  existing: " << existing << ", " << (hostTime ? FormatFileTime(*hostTime) : "time unknown") << "\n"
              << "  stored:   " << size << ", " << FormatFileTime(writeTime) << "\n"
              << "[y/N/a(ll)/s(kip all)/q(uit)] " << std::flush;
    std::string answer;
    // The end of input or an interrupt while waiting is taken as quit.
    const bool got = static_cast<bool>(std::getline(std::cin, answer));
    const char first = got && !answer.empty() ? static_cast<char>(std::tolower(static_cast<unsigned char>(answer[0]))) : 'n';
    if (!got || first == 'q' || InterruptSignal() != 0) return authoring::ReplaceAnswer::Quit;
    if (first == 'a') return authoring::ReplaceAnswer::ReplaceAll;
    if (first == 's') return authoring::ReplaceAnswer::KeepAll;
    return first == 'y' ? authoring::ReplaceAnswer::Replace : authoring::ReplaceAnswer::Keep;
  }

  void File(const std::string& stored, const std::filesystem::path& local, uint64_t writeTime, int64_t storedSize) {
    authoring::CheckExtractTarget(FStorageFiles, local);
    if (!Replaces(stored, local, writeTime, storedSize)) return;
    auto stream = OpenStored(FFs, stored, FPassword, &FPrompt, 1, [this] {
      if (FProgress != nullptr) FProgress->Wipe();
    });
    std::filesystem::create_directories(local.parent_path());
    FPipeline.BeginFile(local, stored, writeTime);
    if (FProgress != nullptr) FProgress->StartFile();
    const auto fraction = [&](double done) {
      if (FProgress != nullptr) FProgress->FileBytes(static_cast<int64_t>(done * static_cast<double>(storedSize)));
    };
    TSFSAdvancedFileStream& s = stream->Stream();
    if (s.CompressionType() == 0) {
      int64_t at = 0;
      const int64_t size = std::max<int64_t>(1, stream->GetSize());
      CopyOut(FFs, *stream, stored, nullptr, [&](const char* data, int32_t n) {
        FPipeline.AddBytes(at, data, n);
        at += n;
        fraction(static_cast<double>(at) / static_cast<double>(size));
      });
    } else {
      FPipeline.AddStoredBlocks(s, [&](int32_t done, int32_t count) { fraction(static_cast<double>(done) / count); });
    }
    FPipeline.EndFile();
    if (FVerbose) {
      const std::string line = "extracted " + Escaped(ShownName(stored), false);
      if (FProgress != nullptr)
        FProgress->Say(line);
      else
        std::cout << line << '\n';
    }
  }

  TSingleFileSystem& FFs;
  ExtractPipeline& FPipeline;
  std::filesystem::path FDirectory;
  std::string FPassword;
  CommandProgress* FProgress = nullptr;
  bool FVerbose = false;
  std::map<std::string, bool> FStorageFiles;
  Existing FExisting;
  std::string FQuitBefore;
  FilePasswordPrompt FPrompt;
  struct FolderTime {
    std::filesystem::path Local;
    std::string Stored;
    uint64_t Time = 0;
  };
  std::vector<FolderTime> FFolderTimes;  // in the order the walk made them
};

// One line of standard error per failure, naming the entry.
std::string FailureLine(const ExtractPipeline::Failure& failure) {
  std::string message = "unknown error";
  try {
    std::rethrow_exception(failure.Error);
  } catch (const std::exception& e) {
    message = PlainMessage(e, failure.Name.empty() ? Subject::Storage : Subject::StoredFile);
  } catch (...) {
  }
  if (!failure.Name.empty()) message = ShownName(failure.Name) + ": cannot extract it: " + message;
  return Escaped(message, false);
}

std::string OptionalPassword(const std::optional<std::string>& file) {
  return file ? ReadPasswordFile(*file) : std::string();
}
}  // namespace

namespace {
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
constexpr char kShownSeparator = '\\';
#else
constexpr const char* kLineEnd = "\n";
constexpr char kShownSeparator = '/';
#endif

// Builds a listing: a folder's entries (or those a pattern matched) and,
// with -r, below each folder what it holds, every name with its path.
class Listing {
public:
  Listing(TSingleFileSystem& fs, const ListOptions& o) : FFs(fs), FOptions(o), FTerminal(StdoutIsTerminal()) {}

  std::string Build(const std::vector<EntryDetails>& entries, const std::string& folder) {
    std::string out;
    if (FOptions.Long) out += LongHeader() + kLineEnd;
    std::string prefix;
    if (FOptions.Recursive && !IsRootPath(folder))
      for (const std::string& c : EntryComponents(FFs, FindEntry(FFs, folder)))
        prefix += Escaped(ToLocalName(c), true) + kShownSeparator;
    Add(entries, folder, prefix, out, 0);
    if (FOptions.Long) out += LongTotals(FTotals) + kLineEnd;
    return out;
  }

private:
  void Add(const std::vector<EntryDetails>& entries, const std::string& folder, const std::string& prefix,
           std::string& out, int depth) {
    RequireStoredDepth(depth, folder);
    for (const EntryDetails& e : entries) {
      out += (FOptions.Long ? LongLine(FFs, folder, e, FTerminal, prefix, FTotals) : ListName(e, FTerminal, prefix)) +
             kLineEnd;
      if (FOptions.Recursive && e.IsFolder())
        Add(FFs.FolderEntries(e.EntryNo), JoinStoragePath(folder, e.Name),
            prefix + Escaped(ToLocalName(e.Name), true) + kShownSeparator, out, depth + 1);
    }
  }

  TSingleFileSystem& FFs;
  const ListOptions& FOptions;
  bool FTerminal;
  ListTotals FTotals;
};
}  // namespace

void RunList(const ListOptions& o) {
  auto fs = OpenStorage(o.Storage, false);
  const std::string given = o.Folder.value_or("\\");
  std::string folder = given;
  std::vector<EntryDetails> entries;
  if (HasWildcard(given) && FindEntry(*fs, given) < kDirRoot) {
    folder = ParentPath(given);
    RequireFolder(*fs, folder);
    entries = fs->Matching(given);
    if (entries.empty()) throw Exception(ShownName(given) + ": matches nothing in the storage");
  } else if (const int32_t n = FindEntry(*fs, given); n >= 0 && !fs->EntryInfo(n).IsFolder()) {
    // A file is listed as its own entry, as a pattern that matched it alone.
    folder = ParentPath(given);
    entries = {fs->EntryInfo(n)};
  } else {
    if (FindEntry(*fs, given) < kDirRoot) throw Exception(ShownName(given) + ": no such file or folder in the storage");
    entries = fs->FolderEntries(folder);
  }
  UseBinaryStandardStreams();
  const std::string out = Listing(*fs, o).Build(entries, folder);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

namespace {
void CatOne(TSingleFileSystem& fs, const std::string& name, const std::string& password,
            FilePasswordPrompt& prompt) {
  auto stream = OpenStored(fs, name, password, &prompt);
  const bool enciphered = fs.Encrypted() || fs.EntryInfo(FindEntry(fs, name)).HasPassword;
  if (stream->Stream().CompressionType() == 0)
    return CatStored(fs, *stream, name, StoredChunk(enciphered, stream->Stream().Threads()));
  CopyOut(fs, *stream, name, nullptr, [](const char* data, int32_t n) {
    if (std::fwrite(data, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) throw OutputFailure{};
  });
}
}  // namespace

int RunCat(const CatOptions& o) {
  auto fs = OpenStorage(o.Storage, false);  // its password's line comes first
  const std::string password = OptionalPassword(o.FilePasswordFile);
  FilePasswordPrompt prompt;
  // A pattern gives the files it matches one after the other; the folders
  // it matches hold no bytes of their own.
  std::vector<std::string> names = ExpandName(*fs, o.Name);
  if (names.size() != 1 || names[0] != o.Name)
    std::erase_if(names, [&](const std::string& name) { return fs->EntryInfo(FindEntry(*fs, name)).IsFolder(); });
  if (names.empty()) throw Exception(ShownName(o.Name) + ": matches no file in the storage");
  UseBinaryStandardStreams();
  // Nothing else goes to standard output, and the chunks are large: each
  // fwrite becomes one write of the whole chunk, with no copy into a buffer.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A file that cannot be read is named and the next one follows, as cat
  // does with its files; output that cannot be written ends the command.
  int status = 0;
  for (const std::string& name : names) {
    try {
      CatOne(*fs, name, password, prompt);
    } catch (const OutputFailure&) {
      throw Exception("cannot write to standard output");
    } catch (const std::exception& e) {
      std::cerr << "pictavo: " << Escaped(EntryFailureText(name, e), false) << '\n';
      status = 1;
    }
  }
  if (std::fflush(stdout) != 0) throw Exception("cannot write to standard output");
  return status;
}

// The storage's files are never written, and a stored name never leads out of
// the target folder (EntryComponents, IsSafeLocalName). Interrupts are caught
// only once the storage is open, so that its password prompt ends as usual.
int RunExtract(const ExtractOptions& o, const CommonOptions& common) {
  auto fs = OpenStorage(o.Storage, false);  // its password's line comes first
  const std::string password = OptionalPassword(o.FilePasswordFile);
  CatchInterrupts();
  ExtractPipeline pipeline(0, [] { return InterruptSignal() != 0; });
  pipeline.SetSync(o.Sync);
  // Off a terminal nobody can answer: existing files are replaced.
  const Extractor::Existing existing = o.Replace ? Extractor::Existing::Replace
                                       : o.Keep  ? Extractor::Existing::Keep
                                       : StdinIsTerminal() && StderrIsTerminal() ? Extractor::Existing::Ask
                                                                                 : Extractor::Existing::Replace;
  Extractor extractor(*fs, pipeline, authoring::HostPath(o.Directory), password, StorageFiles(*fs, o.Storage.Store), existing);
  const std::vector<std::string> names = ExpandNames(*fs, o.Names);
  int64_t files = 0, bytes = 0;
  if (ProgressWanted(common.Quiet)) extractor.Count(names, files, bytes);
  CommandProgress progress("extracting", files, bytes, ProgressWanted(common.Quiet));
  extractor.Report(&progress, common.Verbose);
  try {
    if (names.empty()) extractor.All();
    for (const std::string& name : names) extractor.Named(name);
  } catch (const ExtractPipeline::Stopped&) {
  }
  std::vector<ExtractPipeline::Failure> failures = pipeline.Finish();
  if (const int signal = InterruptSignal()) {
    progress.End();
    std::cerr << "pictavo: interrupted (signal " << signal << "); the files not yet complete were removed\n";
    return 128 + signal;
  }
  for (ExtractPipeline::Failure& f : extractor.SetFolderTimes()) failures.push_back(std::move(f));
  for (const ExtractPipeline::Failure& f : failures) std::cerr << "pictavo: " << FailureLine(f) << '\n';
  if (!extractor.QuitBefore().empty()) {
    std::cerr << "pictavo: stopped at " << QuotedName(ShownName(extractor.QuitBefore()))
              << "; it and the entries after it were not extracted\n";
    return 1;
  }
  return failures.empty() ? 0 : 1;
}

}  // namespace pictavo::tool
