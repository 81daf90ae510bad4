// pictavo: the command-line tool that builds, lists, reads and checks image
// storage files through the storage engine. This unit declares the command
// line (CLI11) and maps outcomes to exit statuses: 0 success, 1 failure with
// one line "pictavo: message" on standard error, 2 a usage error.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <iostream>

#include <CLI/CLI.hpp>

#include "storage/files/SFSHugeFile.h"
#include "tools/pictavo/Commands.h"
#include "tools/pictavo/Console.h"
#include "tools/pictavo/Messages.h"
#include "tools/pictavo/Options.h"
#include "tools/pictavo/StoredNames.h"

namespace pictavo::tool {

namespace {
using Runner = std::function<int()>;

// Binds an option to a std::optional, so a command can tell an option that was not given (target
// stays empty) from one given with an empty value. The lambda keeps a reference to the target and
// runs during parsing, so the target must stay at the same address until then. The returned option
// lets callers chain needs() or excludes().
template <class T>
CLI::Option* AddOptional(CLI::App* app, const std::string& name, std::optional<T>& target, const std::string& help) {
  return app->add_option_function<T>(name, [&target](const T& value) { target = value; }, help);
}

// Begins with a space because it is appended directly to the end of another help text.
const std::string kStdinPassword =
    " (- reads a line of standard input, or asks without echo on a terminal; when both password options read "
    "standard input, the storage password's line comes first)";

// mkdir keeps -p for --parents, as people know it from mkdir itself.
void AddStorage(CLI::App* cmd, StorageOptions& o, bool shortPassword = true) {
  // CLI11 fills positionals in the order they are declared, so AddStorage has to come before a
  // command declares its own. In "cat S a.jpg", S becomes STORE and a.jpg becomes NAME.
  cmd->add_option("STORE", o.Store, "storage file")->required();
  // With shortPassword false only the long name is registered, which leaves -p free for the
  // subcommand to use itself.
  AddOptional(cmd, shortPassword ? "-p,--password-file" : "--password-file", o.PasswordFile,
              "read the storage password from the first line of this file" + kStdinPassword);
}

// Begins with a space so that it can follow a footer's last sentence. Footers made of this text
// alone drop the space with substr(1).
const std::string kPatternHelp =
    " A stored name's last component may be a pattern: * stands for any run of characters and ? for any one, "
    "compared without regard to case (\"*.*\" matches every name, also one without a dot); a name that an entry "
    "has is taken as it is. Quote patterns, so that the shell leaves them alone.";

// Built during static initialization, before main runs, so CompressionTypeList() must not depend
// on globals of another unit that need run-time initialization.
const std::string kCompressionHelp = "compression type: " + CompressionTypeList();

// Holds the values of all subcommands, each in its own member, so parsing one never touches
// another's. The options keep references to these members and the callbacks capture this, so the
// object must not be copied or moved after Declare, and it has to outlive both the parse and the
// call of Run.
struct Commands {
  // Filled from the global options and handed only to those commands that take it as a second
  // argument.
  CommonOptions Common;
  CreateOptions Create;
  AddOptions Add;
  MkdirOptions Mkdir;
  ListOptions List;
  CatOptions Cat;
  ExtractOptions Extract;
  RemoveOptions Remove;
  // Info and Compact have no options beyond the storage and its password, so the plain
  // StorageOptions is enough for them.
  StorageOptions Info;
  CheckOptions Check;
  StorageOptions Compact;
  MoveOptions Move;
  PasswdOptions Passwd;
  // Empty until the parse calls the chosen subcommand's callback, which only stores the work here.
  // Main calls it later, once the code page is set and the names are converted. The stored lambda
  // reads the members through this, so it sees the converted values.
  Runner Run;

  // Call once, before parsing. The settings come first and the subcommands last, because a
  // subcommand copies the app's settings when it is created and does not follow later changes.
  void Declare(CLI::App& app) {
    // Stored names may begin with "/", so no "/option" syntax on Windows;
    // subcommands take this setting from the app when they are made.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("pictavo ") + PICTAVO_VERSION);
    app.add_flag("-q,--quiet", Common.Quiet, "show no progress line");
    app.add_flag("-v,--verbose", Common.Verbose, "name each file added, extracted or removed on standard output");
    // Takes its value as a separate argument, which CommandIndex has to know in order to step over
    // it. Another global option with a value needs the same treatment there.
    app.add_option("--code-page", Common.CodePage,
                   "Windows code page of the stored names (default: 1252 on Linux, the system's ANSI code page on "
                   "Windows); names are converted from and to this system's on Linux, and compared without regard "
                   "to case; passwords are kept in it too, as the plug-in is given them (a password with a "
                   "character it cannot hold is refused)");
    // Exactly one subcommand must be given, otherwise the parse fails with a usage error. That is
    // what guarantees that Run is set when Main calls it.
    app.require_subcommand(1);
    // Lets a subcommand pass options it does not know up to the app, so "list S -q" works as well
    // as "-q list S". It is inherited too, so it has to stand before the Declare calls below.
    app.fallthrough();
    DeclareCreate(app);
    DeclareAdd(app);
    DeclareMkdir(app);
    DeclareList(app);
    DeclareCat(app);
    DeclareExtract(app);
    DeclareRemove(app);
    DeclareInfo(app);
    DeclareCheck(app);
    DeclareCompact(app);
    DeclareMove(app);
    DeclarePasswd(app);
  }

  void DeclareCreate(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("create", "create a new, empty storage file");
    // Declared here and not through AddStorage, since the password help differs for a new storage.
    // A change to the option names in AddStorage has to be repeated here.
    cmd->add_option("STORE", Create.Store, "storage file to create")->required();
    AddOptional(cmd, "-p,--password-file", Create.PasswordFile,
                "protect the storage with the first line of this file as password (- reads a line of standard "
                "input, or asks twice without echo on a terminal)");
    AddOptional(cmd, "--question", Create.Question,
                "a reminder question kept with the password, shown when the password is asked and by info; it "
                "is kept only with its answer (--answer-file), under which the password is kept too, enciphered, "
                "for a recovery tool of its own: pictavo and the plug-in cannot recover a password from it");
    AddOptional(cmd, "--answer-file", Create.AnswerFile, "answer to the question, from the first line of this file");
    AddOptional(cmd, "--compression", Create.Compression, "default " + kCompressionHelp);
    // The size is checked while parsing, so a bad value ends as a usage error with status 2 before
    // a storage is touched. By the rule in the help, 10M means 10 * 1024 * 1024 = 10485760 bytes.
    cmd->add_option_function<std::string>(
        "--part-size",
        [this](const std::string& text) {
          // The member is assigned before it is checked. A rejected value may stay in it, but the
          // exception ends the parse and Run is never called. The test for no value has to precede
          // the comparison, which dereferences the optional.
          Create.PartSize = ParseSize(text);
          if (!Create.PartSize)
            throw CLI::ValidationError("--part-size", "\"" + text + "\" is no size (bytes, or with K, M or G: powers of 1024)");
          // Each part begins with its part header, and holds some bytes beside it.
          if (*Create.PartSize < kMinPartSize)
            throw CLI::ValidationError("--part-size", "\"" + text + "\" is too small: a part file holds at least " +
                                                          std::to_string(kMinPartSize) + " bytes, its header " +
                                                          std::to_string(kPartHeaderSize) + " of them");
        },
        "split the storage into part files of at most this size: bytes, or with K, M or G (powers of 1024), "
        "e.g. 10M");
    cmd->add_flag("--force", Create.Force, "replace an existing file of that name");
    // The outer lambda runs during the parse and the inner one when Main calls Run. The inner one
    // returns 0 itself, so RunCreate can report failure only by throwing. Commands written with
    // "return RunX(...)" choose their own status instead.
    cmd->callback([this] { Run = [this] { RunCreate(Create); return 0; }; });
  }

  void DeclareAdd(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("add", "add files (an existing name is replaced)");
    AddStorage(cmd, Add.Storage);
    // Takes all positionals after STORE: "add S a b" gives Files = {a, b}. These are paths of this
    // system, so ConvertStoredNames leaves them alone, unlike the stored name in --name.
    cmd->add_option("FILE", Add.Files,
                    "files or folders to add: a folder adds its whole tree under its own name, links to folders "
                    "are not followed (- reads standard input; give its stored name with --name)")
        ->required();
    AddOptional(cmd, "--name", Add.Name, "stored name; ending with a separator, the folder for the files");
    AddOptional(cmd, "--compression", Add.Compression, kCompressionHelp + " (default: the storage's)");
    AddOptional(cmd, "--file-password-file", Add.FilePasswordFile, "give the stored files their own password, from this file" + kStdinPassword);
    // The option pointer is kept so that --delete-missing can refer to it below.
    CLI::Option* update = cmd->add_flag(
        "-u,--update", Add.Update,
        "refresh the storage from the files and folders given: store only the files that are new or changed (a "
        "size or last write time other than the stored file's) and leave the others alone; when nothing changed "
        "nothing is written");
    // needs() makes the parse fail when --delete-missing comes without --update, so RunAdd never
    // sees that combination.
    cmd->add_flag("--delete-missing", Add.DeleteMissing,
                  "with --update: remove the stored files and folders that the folders given no longer have")
        ->needs(update);
    cmd->footer(
        "Stored names are compared without regard to case: two inputs that land on one stored name are refused "
        "before anything is written. Each file is written under a name of its own and takes the place of an older "
        "stored file of its name only when it is whole; a failure, SIGINT or SIGTERM leaves the older one as it "
        "was. The storage itself and its parts are skipped. With --update the times are compared as stored: in "
        "UTC, to a ten-millionth of a second, as add took them from the files; a storage filled from a volume "
        "with coarser times (FAT) compares the same, and a file whose stored time came from elsewhere is stored "
        "again once. At the end --update says how many files it added, replaced and left unchanged, and how many "
        "entries it removed (or kept, without --delete-missing).");
    cmd->callback([this] { Run = [this] { return RunAdd(Add, Common); }; });
  }

  void DeclareMkdir(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("mkdir", "create a folder");
    // Passing false keeps -p free for --parents below. CLI11 throws when one subcommand gets the
    // same option name twice, and Declare runs outside the try blocks of Main.
    AddStorage(cmd, Mkdir.Storage, false);
    cmd->add_option("FOLDER", Mkdir.Folder, "folder path (\\ or / separated)")->required();
    cmd->add_flag("-p,--parents", Mkdir.Parents, "make the missing folders above it too; no error when it exists");
    cmd->callback([this] { Run = [this] { RunMkdir(Mkdir); return 0; }; });
  }

  void DeclareList(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("list", "list a folder in directory order");
    AddStorage(cmd, List.Storage);
    // Not required: without it the optional stays empty, which stands for the root and is kept
    // apart from an empty name.
    AddOptional(cmd, "FOLDER", List.Folder,
                "folder to list (default: the root), a file (its own entry), or a pattern of names in a folder "
                "(\"albums/*.jpg\")");
    cmd->add_flag("-r,--recursive", List.Recursive,
                  "list the folders below too, each entry with its path from the root");
    cmd->add_flag("--long", List.Long,
                  "add size, stored size, compression, password flag and last write time, with a header line "
                  "and a totals line (sizes, ratio, counts)");
    cmd->footer(
        "Names are shown one per line: control characters (bytes below 0x20 and 0x7F) and the backslash are "
        "written as C escapes: \\n, \\r, \\t, \\\\ and \\xHH (two hexadecimal digits). On a terminal a "
        "folder is shown as NAME/; when the output goes to a file or a pipe it is shown as [DIR]NAME, a form "
        "that stays as it is for scripts to parse. Lines end with LF (CR LF on Windows)." + kPatternHelp);
    cmd->callback([this] { Run = [this] { RunList(List); return 0; }; });
  }

  void DeclareCat(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("cat", "write a stored file to standard output");
    AddStorage(cmd, Cat.Storage);
    cmd->add_option("NAME", Cat.Name, "stored file, or a pattern: the files it matches one after the other")
        ->required();
    AddOptional(cmd, "--file-password-file", Cat.FilePasswordFile, "password of a stored file that has its own" + kStdinPassword);
    cmd->footer(kPatternHelp.substr(1));
    cmd->callback([this] { Run = [this] { return RunCat(Cat); }; });
  }

  void DeclareExtract(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("extract", "extract files and folders (all when no NAME is given)");
    AddStorage(cmd, Extract.Storage);
    // May stay empty, which means everything in the storage, so unlike in rm it is not marked as
    // required.
    cmd->add_option("NAME", Extract.Names, "stored files or folders, or patterns");
    cmd->add_option("-C,--directory", Extract.Directory, "extract into this folder (default: the current one)");
    AddOptional(cmd, "--file-password-file", Extract.FilePasswordFile, "password of stored files that have their own; without it, asked once on a terminal" + kStdinPassword);
    CLI::Option* yes = cmd->add_flag("-y,--yes", Extract.Replace, "replace existing files without asking");
    // -n and -y together are refused by the parse. With neither, both flags keep their defaults
    // and the choice is left to the prompt or the rule for runs without a terminal, as the footer
    // tells.
    cmd->add_flag("-n,--keep", Extract.Keep, "keep existing files: skip the entries that would replace them")->excludes(yes);
    cmd->add_flag("--sync", Extract.Sync,
                  "flush each file to the disk before it takes its name, so that after a power loss the name holds "
                  "the old file or the new one (slower with many files)");
    cmd->footer(
        "Each file is written under a temporary name beside its target and takes the target's name when "
        "complete: over an existing file the two names are exchanged and the old file is removed (on Linux; "
        "elsewhere, or where the file system cannot exchange names, the new file is renamed over the old one). "
        "An existing file or link of that name is replaced, never written through, and kept as it was when the "
        "entry fails. The storage's own files are never replaced. An entry that fails is reported on its own "
        "line and the others are extracted (exit status 1). On SIGINT or SIGTERM the files not yet complete are "
        "removed (exit status 128 + the signal). On a terminal extract asks before it replaces an existing file "
        "(y yes, n no (the default), a this and all the others, q stop here); without a terminal to ask on, "
        "existing files are replaced unless -n is given." + kPatternHelp);
    cmd->callback([this] { Run = [this] { return RunExtract(Extract, Common); }; });
  }

  void DeclareRemove(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("rm", "remove files and empty folders");
    AddStorage(cmd, Remove.Storage);
    cmd->add_option("NAME", Remove.Names, "stored files or empty folders, or patterns")->required();
    cmd->add_flag("-r,--recursive", Remove.Recursive, "remove folders with everything they hold");
    cmd->footer(kPatternHelp.substr(1));
    cmd->callback([this] { Run = [this] { return RunRemove(Remove, Common); }; });
  }

  void DeclareInfo(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("info", "show what the storage holds (files, sizes, ratio, password), then its layout, "
                                              "header and free space");
    AddStorage(cmd, Info);
    cmd->callback([this] { Run = [this] { RunInfo(Info); return 0; }; });
  }

  void DeclareCheck(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("check", "verify pages, directory, maps, bitmaps and compressed blocks");
    AddStorage(cmd, Check.Storage);
    cmd->add_flag("--repair", Check.Repair,
                  "finish what an interrupted command left (pages nothing owns, extent bitmaps out of step, "
                  "temporary entries of an add) when the check finds nothing else");
    AddOptional(cmd, "--file-password-file", Check.FilePasswordFile,
                "password of stored files that have their own, so that their blocks are checked too");
    cmd->callback([this] { Run = [this] { return RunCheck(Check, Common); }; });
  }

  void DeclareCompact(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("compact", "rewrite the storage without its free pages");
    AddStorage(cmd, Compact);
    cmd->footer(
        "The storage is copied, entries and file data as they are stored (files with their own password "
        "included, without that password), into a new storage in a folder beside it, with the same password, "
        "question, default compression and part size. The copy takes the storage's name only when it is "
        "complete: a failure, SIGINT or SIGTERM before that leaves the storage as it was. Needs room for the "
        "copy beside the storage. A storage that lies behind other data in its file is refused.");
    cmd->callback([this] { Run = [this] { return RunCompact(Compact, Common); }; });
  }
  void DeclareMove(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("mv", "rename or move files and folders within the storage");
    AddStorage(cmd, Move.Storage);
    // Sources and destination share one list, and the last element is the destination: "mv S a b
    // dir" gives Names = {a, b, dir}. The minimum of 2 refuses "mv S a", which names no
    // destination; -1 sets no practical upper limit.
    cmd->add_option("NAME", Move.Names,
                    "the stored files or folders (or patterns), then where they go: with one of them and a "
                    "destination that is no existing folder, its new path; else the folder they go into under "
                    "their own names")
        ->required()
        ->expected(2, -1);
    cmd->footer(
        "A move changes the entry's record in the directory alone: a folder takes everything it holds along, no "
        "file is copied, and an entry that stays in its folder keeps its place in the listing. An existing name "
        "(compared without regard to case) is never replaced, and a folder cannot go into itself; a source that "
        "cannot move is named and the others are moved (exit status 1)." + kPatternHelp);
    cmd->callback([this] { Run = [this] { return RunMove(Move, Common); }; });
  }

  void DeclarePasswd(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("passwd", "change, add or remove the storage's password, or a stored file's");
    AddStorage(cmd, Passwd.Storage);
    // Its presence alone decides whose password is changed: the stored file's when it is given,
    // the storage's when it is not.
    AddOptional(cmd, "FILE", Passwd.File, "a stored file: change its own password instead of the storage's");
    AddOptional(cmd, "--file-password-file", Passwd.FilePasswordFile,
                "the stored file's present password" + kStdinPassword);
    // Kept so that --remove can exclude it: a new password and the removal of the password
    // contradict each other. The --question option below excludes --remove in turn.
    CLI::Option* next = AddOptional(cmd, "--new-password-file", Passwd.NewPasswordFile,
                                    "the new password, from the first line of this file (- reads a line of standard "
                                    "input after the present passwords', or asks twice without echo on a terminal; "
                                    "without the option it is asked twice on the terminal)");
    CLI::Option* remove = cmd->add_flag("--remove", Passwd.Remove, "remove the password")->excludes(next);
    AddOptional(cmd, "--question", Passwd.Question,
                "a reminder question kept with the new password (with --answer-file); the old one is not kept "
                "otherwise, since it keeps the password enciphered under its answer")
        ->excludes(remove);
    AddOptional(cmd, "--answer-file", Passwd.AnswerFile, "the answer to the question, from the first line of this file");
    cmd->footer(
        "The storage's password keys every page: they are all deciphered and enciphered again in a copy built "
        "beside the storage (as compact builds one, without the free pages), which takes the storage's place only "
        "when it is complete; a failure, SIGINT or SIGTERM before that leaves the storage as it was, with its old "
        "password. Needs room for the copy beside the storage. A stored file's own password keys its pages alone: "
        "it is written again under a name of its own and takes the file's place when it is whole, keeping its "
        "times and its place in the listing. A wrong present password changes nothing.");
    cmd->callback([this] { Run = [this] { return RunPasswd(Passwd, Common); }; });
  }
};

// Stored names typed on the command line, in the storage's code page.
void ConvertStoredNames(Commands& c) {
  // Every command's names are converted, not only those of the command that ran; the others still
  // hold their defaults. Call this once, after SetStoredCodePage, since a second pass would
  // convert names that are converted already. A new command that takes stored names has to be
  // added here.
  auto convert = [](std::string& name) { name = ToStoredName(name); };
  // An absent name stays absent, so that a command can still tell it from an empty one.
  auto convertOptional = [&](std::optional<std::string>& name) {
    if (name) convert(*name);
  };
  convertOptional(c.Add.Name);
  convert(c.Mkdir.Folder);
  convertOptional(c.List.Folder);
  convert(c.Cat.Name);
  for (std::string& name : c.Extract.Names) convert(name);
  for (std::string& name : c.Remove.Names) convert(name);
  for (std::string& name : c.Move.Names) convert(name);
  convertOptional(c.Passwd.File);
}

// The storage files named on the command line, as the engine opens them.
void ConvertStorageNames(Commands& c) {
  // Only the chosen command has a store name, and the empty ones are skipped so that
  // EngineStorageName is not called for them. From here on the members hold the engine's form,
  // which is why Main passes a name through StorageShown before printing it. A new command's store
  // has to join this list.
  for (std::string* store : {&c.Create.Store, &c.Add.Storage.Store, &c.Mkdir.Storage.Store, &c.List.Storage.Store,
                             &c.Cat.Storage.Store, &c.Extract.Storage.Store, &c.Remove.Storage.Store, &c.Info.Store,
                             &c.Check.Storage.Store, &c.Compact.Store, &c.Move.Storage.Store, &c.Passwd.Storage.Store})
    if (!store->empty()) *store = EngineStorageName(*store);
}

// The storage the command that ran works on; "" for none.
std::string StoreOf(const Commands& c, const CLI::App& app) {
  // Without a filter, get_subcommands() returns the subcommands that were parsed, not all that
  // were declared.
  const auto ran = app.get_subcommands();
  if (ran.empty()) return {};
  // This is the name given to add_subcommand, so the strings below must match those exactly: the
  // Remove options, for example, belong to "rm".
  const std::string command = ran.front()->get_name();
  if (command == "create") return c.Create.Store;
  if (command == "add") return c.Add.Storage.Store;
  if (command == "mkdir") return c.Mkdir.Storage.Store;
  if (command == "list") return c.List.Storage.Store;
  if (command == "cat") return c.Cat.Storage.Store;
  if (command == "extract") return c.Extract.Storage.Store;
  if (command == "rm") return c.Remove.Storage.Store;
  if (command == "info") return c.Info.Store;
  if (command == "check") return c.Check.Storage.Store;
  if (command == "compact") return c.Compact.Store;
  return {};
}

// Only prints and hands the status back; it does not end the program, so callers have to return
// its result.
int Fail(const std::string& message, int status) {
  std::cerr << "pictavo: " << message << '\n';
  return status;
}

// The command word of the command line: the first argument that is no
// global option or its value; "" when there is none.
size_t CommandIndex(const std::vector<std::string>& args) {
  // Starts at 1 because args[0] is the program's name. The result is an index, and args.size()
  // stands for no command word. For {pictavo, --code-page, 1250, -q, list} it steps over 1250
  // together with its option, then over -q, and returns 4.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the form with a separate value needs this step. "--code-page=1250" is a single argument
    // that begins with a dash and is passed over below.
    if (a == "--code-page") {
      ++i;
      continue;
    }
    if (a.empty() || a[0] != '-') return i;
  }
  return args.size();
}
}  // namespace

// Works in a fixed order: declare the options, check the command word, parse, convert the names,
// run the command, flush the output. Each stage returns early on failure, so a command starts only
// after a parse without errors.
int Main(int argc, char** argv) {
  CLI::App app{"Builds, lists, reads and checks image storage files.", "pictavo"};
  Commands commands;
  commands.Declare(app);
  std::vector<std::string> args = CommandLineArguments(argc, argv);
  const size_t command = CommandIndex(args);
  if (command < args.size()) {
    // "pictavo help [COMMAND]" is "pictavo [COMMAND] --help".
    if (args[command] == "help") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(command));
      args.push_back("--help");
    }
    // Skips the lookup when --help is the last argument and stands at the index, as a bare
    // "pictavo help" leaves it, since --help is no subcommand.
    if (command + 1 < args.size() || args[command] != "--help") {
      try {
        // Called only for the exception it throws on an unknown name; the result is not used.
        // Checking before the parse gives a message that names the mistyped word.
        app.get_subcommand(args[command]);
      } catch (const CLI::OptionNotFound&) {
        return Fail("unknown command '" + args[command] + "' (see pictavo --help)", 2);
      }
    }
  }
  // The range ends at rend() - 1 to leave out the program's name, so {pictavo, list, S} is passed
  // as {S, list}. This needs args to hold at least one element.
  try {
    // CLI11 takes the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    // Fills the members of commands and lets the chosen subcommand's callback set Run. No command
    // has done any work when this returns.
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions too, with exit code 0; app.exit prints
    // their text and returns 0. Real errors get status 2 in place of CLI11's own codes.
    if (e.get_exit_code() == 0) return app.exit(e);
    return Fail(std::string(e.what()) + " (see pictavo --help)", 2);
  }
  try {
    // The code page has to be set before the stored names are converted, and both conversions must
    // be done before Run reads the members. They stand inside the try so that a refused name or
    // code page is reported like any other failure.
    SetStoredCodePage(commands.Common.CodePage);
    ConvertStoredNames(commands);
    ConvertStorageNames(commands);
    const int status = commands.Run();
    // Output that could not be written is a failure, whatever the command
    // did (a full disk behind a redirection, a closed pipe).
    std::cout.flush();
    // The flush of std::cout may only move text into the buffer of stdout, so a full disk can show
    // up as late as fflush. ferror also catches an earlier write that failed when nothing is left
    // to flush. Any of these replaces the command's own status with 1.
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout))
      return Fail(std::string("cannot write the output: ") + std::strerror(errno), 1);
    // Passed on unchanged, so a command can return more than 0 or 1: extract ended by SIGINT
    // (signal 2) gives 128 + 2 = 130.
    return status;
  } catch (const UsageError& e) {
    // Covers usage errors that a command finds only after the parse. Handlers are tried in order,
    // so this one stands ahead of the general one, which would give status 1.
    return Fail(e.what(), 2);
  } catch (const std::exception& e) {
    // Damage the engine met on the way names the storage it lies in.
    const std::string store = StoreOf(commands, app);
    const ErrorKind kind = KindOf(e);
    // The pointer form of dynamic_cast gives null for other types instead of throwing. A
    // WordedError skips the prefix with the storage's name and is printed as it is by the last
    // return.
    if (!store.empty() && dynamic_cast<const WordedError*>(&e) == nullptr) {
      if (kind == ErrorKind::Damaged)
        return Fail(StorageShown(store) + ": damaged: " + PlainMessage(e) + " (pictavo check tells more)", 1);
      // Names the storage but adds no hint to run check, unlike the damaged case above. All other
      // kinds fall through to the plain message.
      if (kind == ErrorKind::CutShort) return Fail(StorageShown(store) + ": " + PlainMessage(e), 1);
    }
    return Fail(PlainMessage(e), 1);
  }
}

}  // namespace pictavo::tool

int main(int argc, char** argv) { return pictavo::tool::Main(argc, argv); }
