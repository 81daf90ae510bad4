/*
 * Turns problems into message text and sorts errors into the coarser classes that callers act on.
 * DefaultText words a Problem around its subject. OnlyThisInput tells failures confined to one
 * input from the rest, looking through a wrapping failure to its cause, and OpenProblemOf reduces
 * an error's kind to an OpenProblem.
 */
#include "authoring/Failure.h"

namespace pictavo::authoring {

std::string Failure::DefaultText(Problem what, const std::string& subject) {
  const std::string name = QuotedName(subject);
  switch (what) {
    case Problem::NotAFolder: return name + " is not a folder";
    case Problem::CannotCreateFolder: return name + ": cannot create the folder";
    case Problem::FolderInTheWay: return name + ": is a folder in the storage; a file cannot replace it";
    case Problem::CannotReplace: return name + ": cannot replace it: it is open or a folder";
    case Problem::WriteStopped: return name + ": the storage refused the data";
    case Problem::CannotReadHost: return name + ": cannot read it";
    case Problem::HostChanged: return name + ": changed while it was read; not added";
    case Problem::PlainSignature: return name + ": cannot be stored uncompressed: it begins with the compressed-file signature";
    case Problem::UnsafeName: return "the stored name " + name + " is not a safe file name";
    // Takes the raw subject, not the quoted name, as the text speaks of an entry and not of a file
    // name.
    case Problem::BrokenParents: return "the folders above entry " + subject + " do not lead to the root";
    case Problem::TargetIsStorage: return "its target " + name + " is the storage being read";
    case Problem::TargetIsPart: return "its target " + name + " is a part of the storage being read";
    case Problem::CannotDelete: return name + ": cannot delete it (is it open?)";
    case Problem::NotAdded: return name + ": not added";
    case Problem::ReplaceFailed: return name + ": cannot replace it; the old version is kept";
    case Problem::TimeNotSet: return name + ": is replaced, but its time could not be set";
  }
  return name;
}

bool OnlyThisInput(const Failure& failure) {
  switch (failure.What) {
    case Problem::CannotReadHost:
    case Problem::HostChanged:
    case Problem::PlainSignature:
    case Problem::FolderInTheWay:
    case Problem::CannotReplace:
    case Problem::NotAFolder: return true;
    case Problem::NotAdded:
      // The new version was being written when its input failed: nothing of
      // it is left, and the storage can take the next.
      try {
        // An exception_ptr can only be examined by rethrowing it, so the catch clauses below do
        // the sorting. A nested Failure is judged by the same rules: NotAdded caused by
        // HostChanged gives true, NotAdded caused by WriteStopped gives false.
        if (failure.Cause) std::rethrow_exception(failure.Cause);
      } catch (const Failure& cause) {
        return OnlyThisInput(cause);
      } catch (...) {
      }
      // Reached when there is no cause or when it is not a Failure; nothing then ties the trouble
      // to the input alone.
      return false;
    // A Problem added later lands here and counts as more than this input's trouble until it is
    // listed above.
    default: return false;
  }
}

OpenProblem OpenProblemOf(const std::exception& error) {
  switch (KindOf(error)) {
    case ErrorKind::WrongPassword: return OpenProblem::WrongPassword;
    case ErrorKind::NotStorage: return OpenProblem::NotStorage;
    case ErrorKind::CutShort: return OpenProblem::CutShort;
    // A read or write the system failed while the storage's structures were
    // read leaves them unknown: as good as damaged.
    case ErrorKind::Damaged:
    case ErrorKind::ReadFailed:
    case ErrorKind::WriteFailed: return OpenProblem::Damaged;
    // Kinds without a case of their own, ErrorKind::Other among them, end here.
    default: return OpenProblem::Other;
  }
}

}  // namespace pictavo::authoring
