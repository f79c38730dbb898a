#include "palvex/support/Sha256.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

using palvex::testing::TempDir;

// 3 MiB and 17 bytes of a fixed pattern: three whole blocks and a short one.
std::string multiBlockContent() {
  std::string bytes(3 * Sha256::fileBlockSize + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}
constexpr const char* kMultiBlockDigest = "b94a81035474d847a7b5f270ed72d10d51a5643254d6495dce93e2022aa22ac7";

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(Sha256Test, KnownDigestsOfDataAndFiles) {
  const struct {
    const char* name;
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"multi-block", multiBlockContent(), kMultiBlockDigest},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sha256 whole;
    whole.update(c.bytes);
    EXPECT_EQ(whole.hexDigest(), c.digest);

    // Pieces of uneven sizes give the same digest as one update.
    Sha256 pieces;
    std::string_view rest = c.bytes;
    for (std::size_t size = 1; !rest.empty(); size = size * 3 + 1) {
      const auto piece = rest.substr(0, size);
      pieces.update(piece);
      rest.remove_prefix(piece.size());
    }
    EXPECT_EQ(pieces.hexDigest(), c.digest);

    const auto path = dir / c.name;
    write(path, c.bytes);
    EXPECT_EQ(sha256File(path.string()), c.digest);
  }
}

// Every algorithm a file can be checked with reads the file the same way,
// one block after another, short last block included.
TEST(Sha256Test, FileDigestsOfEveryAlgorithm) {
  TempDir dir;
  write(dir / "abc", "abc");
  write(dir / "multi-block", multiBlockContent());
  const struct {
    DigestAlgorithm algorithm;
    const char* abc;
    const char* multiBlock;
  } cases[] = {
      {DigestAlgorithm::md5, "900150983cd24fb0d6963f7d28e17f72", "4071dc4cc95a3657d1f18862d97456ea"},
      {DigestAlgorithm::sha1, "a9993e364706816aba3e25717850c26c9cd0d89d", "4b39ce434ab106fdf917828bf4df161a53f8438d"},
      {DigestAlgorithm::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", kMultiBlockDigest},
      {DigestAlgorithm::sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
       "2a9ac94fa54ca49f",
       "7ff060252ce286c188650762a1646b731c287d1dae870f5460cd9aa03313a37fea2be991bd4020c6d2008067b01338a7c8c3c34b708b1128"
       "779cba2fe8a53dda"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.algorithm));
    EXPECT_EQ(fileDigest((dir / "abc").string(), c.algorithm), c.abc);
    EXPECT_EQ(fileDigest((dir / "multi-block").string(), c.algorithm), c.multiBlock);
  }
  EXPECT_EQ(sha512File((dir / "abc").string()), cases[3].abc);
}

// One buffer for a loop over files: each digest reads only its own file's
// bytes, whatever a larger file left in the buffer before it.
TEST(Sha256Test, OneBufferServesFilesOfEverySizeInTurn) {
  TempDir dir;
  write(dir / "abc", "abc");
  write(dir / "multi-block", multiBlockContent());
  write(dir / "empty", "");
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  FileBlockBuffer buffer(Sha256::fileBlockSize);
  const std::vector<std::pair<std::string, std::string>> turns = {
      {"abc", abc}, {"multi-block", kMultiBlockDigest}, {"abc", abc}, {"empty", empty}, {"multi-block", kMultiBlockDigest}};
  for (const auto& [name, digest] : turns) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fileDigest((dir / name).string(), DigestAlgorithm::sha256, buffer), digest);
  }
  // A small file is one block of the least size, a larger one of its size
  // and a byte, up to the block size.
  const std::size_t least = FileBlockBuffer::minimumBlockSize;
  EXPECT_EQ(buffer.blockFor(3).size(), least);
  EXPECT_EQ(buffer.blockFor(0).size(), least);
  EXPECT_EQ(buffer.blockFor(least + 10).size(), least + 11);
  EXPECT_EQ(buffer.blockFor(10 * Sha256::fileBlockSize).size(), Sha256::fileBlockSize);
  // Nor beyond a block size below the least.
  FileBlockBuffer small(1000);
  EXPECT_EQ(small.blockFor(0).size(), 1000u);
}

// A file that reports no size but holds bytes (as those of /proc and sysfs
// do) is read in whole blocks, not one byte per read().
TEST(Sha256Test, AFileThatReportsNoSizeIsReadInWholeBlocks) {
  const std::string path = "/proc/self/maps";
  ASSERT_EQ(std::filesystem::file_size(path), 0u);
  FileBlockBuffer buffer(Sha256::fileBlockSize);
  std::size_t blocks = 0;
  std::size_t bytes = 0;
  readFileInBlocks(path, buffer, {}, [&](std::span<const std::byte> block) {
    ++blocks;
    bytes += block.size();
  });
  ASSERT_GT(bytes, 100u);
  EXPECT_LE(blocks, bytes / FileBlockBuffer::minimumBlockSize + 1) << bytes << " bytes";
}

TEST(Sha256Test, FileReportsProgressPerBlockUpToOne) {
  TempDir dir;
  write(dir / "data", multiBlockContent());
  std::vector<double> reported;
  EXPECT_EQ(sha256File((dir / "data").string(), {}, [&](double fraction) { reported.push_back(fraction); }),
            kMultiBlockDigest);
  ASSERT_EQ(reported.size(), 4u);
  EXPECT_DOUBLE_EQ(reported[0], static_cast<double>(Sha256::fileBlockSize) / (3 * Sha256::fileBlockSize + 17));
  EXPECT_DOUBLE_EQ(reported.back(), 1.0);
}

TEST(Sha256Test, FileStopsWhenCancelled) {
  TempDir dir;
  write(dir / "data", multiBlockContent());
  std::stop_source source;
  int blocks = 0;
  EXPECT_THROW(sha256File((dir / "data").string(), source.get_token(),
                          [&](double) {
                            ++blocks;
                            source.request_stop();
                          }),
               CancellationError);
  EXPECT_EQ(blocks, 1);
}

TEST(Sha256Test, FileErrorsCarryTheSystemCode) {
  TempDir dir;
  const struct {
    const char* name;
    std::filesystem::path path;
    int error;
  } cases[] = {{"missing", dir / "missing", ENOENT}, {"folder", dir.path(), EISDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      sha256File(c.path.string());
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error);
    }
  }
}

TEST(Sha256Test, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  // A named pipe with no writer would block the open; a device never ends.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  for (const char* name : {"pipe", "zero", "socket"}) {
    SCOPED_TRACE(name);
    try {
      sha256File((dir / name).string());
      ADD_FAILURE() << "read";
    } catch (const NotRegularFileError& error) {
      EXPECT_EQ(error.path(), dir / name);
    } catch (const std::system_error& error) {
      // A socket cannot even be opened: that is its own refusal.
      EXPECT_STREQ(name, "socket");
      EXPECT_EQ(error.code().value(), ENXIO);
    }
  }
  ::close(listener);
}

TEST(Sha256Test, UpdateAfterDigestIsRefused) {
  Sha256 hasher;
  hasher.update("abc");
  hasher.hexDigest();
  EXPECT_THROW(hasher.update("more"), std::logic_error);
}

}  // namespace
}  // namespace palvex
