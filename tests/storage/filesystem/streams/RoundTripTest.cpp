// Real files (a JPEG and a PNG image, a text file) through every compression
// type, with and without a storage password and with a stored file's own
// password, read back whole and in the small pieces an image decoder asks for.
#include <filesystem>

#include "tests/storage/filesystem/streams/StreamsFixture.h"
#include "tests/support/SampleFiles.h"

using namespace pictavo;
using namespace pictavo::test;

namespace {

struct Protection {
  const char* what;
  const char* storagePassword;
  const char* filePassword;
};

const Protection kProtections[] = {
    {"no password", "", ""},
    {"storage password", "storage secret", ""},
    {"own password", "", "file secret"},
};

const char* const kSamples[] = {kSampleJpeg, kSamplePng, kSampleText};

class RoundTrip : public testing::TestWithParam<uint8_t> {};

}  // namespace

TEST_P(RoundTrip, RealFilesComeBackByteForByte) {
  const uint8_t type = GetParam();
  const std::vector<std::string> samples(std::begin(kSamples), std::end(kSamples));
  for (const Protection& p : kProtections) {
    SCOPED_TRACE(p.what);
    Storage st(0, p.storagePassword);
    std::vector<std::vector<uint8_t>> contents;
    for (size_t i = 0; i < samples.size(); ++i) {
      contents.push_back(SampleFile(samples[i].c_str()));
      ASSERT_FALSE(contents.back().empty()) << samples[i];
      TSFSFileStream s(st.get(), "f" + std::to_string(i), kCreate, p.filePassword, "", "", type);
      s.WriteBuffer(contents.back().data(), static_cast<int32_t>(contents.back().size()));
    }
    st.Reopen(kReadOnly);
    for (size_t i = 0; i < samples.size(); ++i) {
      SCOPED_TRACE(samples[i]);
      TSFSFileStream s(st.get(), "f" + std::to_string(i), kReadOnly, p.filePassword);
      EXPECT_EQ(s.Stream().CompressionType(), type);
      EXPECT_EQ(ReadStream(s), contents[i]);
      EXPECT_EQ(ReadStream(s, 4096), contents[i]);
    }
  }
}

// Type 0 is the storage's default, which is 0 here: those files lie plain.
INSTANTIATE_TEST_SUITE_P(EveryType, RoundTrip, testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });
