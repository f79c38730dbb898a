// Times the media, image, document and archive services against the system's
// own tools on the same inputs:
//   image    twelve 4000x3000 JPEGs and a 30000x30000 PNG to JPEGs at most
//            1920 wide (quality 0.9, metadata kept), against vipsthumbnail;
//   ocr      an A4 page of text stored sideways with an orientation tag,
//            against the tesseract program on an upright copy, same language;
//   pdf      twenty ten-page documents with pictures merged into one, against
//            qpdf --empty --pages;
//   archive  2,000 small files and three of 50 MB to a tar.zst (level 5), and
//   extract  that archive unpacked, each against bsdtar with the same options;
//   media    the information of a 30 s 1080p MOV (a fixed budget; ffprobe's
//            run on it in a fresh process printed beside).
//
// Our side runs in a child forked before any library thread exists (this
// process never calls the libraries itself; inputs are made by the programs,
// or in children of their own); its memory is the child's peak resident size
// as wait4 reports it less its size at the fork. Each case alternates ours and
// the anchor: one warm-up round, then five; the figures are medians. Exits 1
// when a figure misses its budget, 2 when a run fails.
//
//   services                          make the inputs in a scratch folder beside
//                                     this program, run every case
//   services CASE --out DIR IN...     run our side of one case once, its output
//                                     in DIR: image -> <base>.jpg, ocr -> ocr.txt,
//                                     pdf -> merged.pdf, archive ->
//                                     archive.tar.zst then extracted, extract
//                                     ARCHIVE -> extracted, media -> info.txt

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/media/ImageService.hpp"
#include "palvex/media/MediaService.hpp"
#include "palvex/media/OCRService.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/services/archive/ArchiveService.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr std::int64_t kMaxWidth = 1920;
constexpr double kQuality = 0.9;
const std::vector<std::string> kLanguages{"en-US"};
constexpr const char* kAnchorLanguages = "eng";
constexpr std::int64_t kArchiveLevel = 5;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

FileURL url(const fs::path& path, bool directory = false) { return FileURL::path(path.string(), directory); }

void recreate(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

// --- Our side of each case (what `services CASE` runs) ----------------------

void oursImage(const fs::path& out, const std::vector<fs::path>& inputs) {
  for (const fs::path& input : inputs) {
    ImageService::process(url(input), url(out / (input.stem().string() + ".jpg")), ImageFormat::jpeg,
                          ResizeRule::maxWidth(kMaxWidth), std::nullopt, kQuality, false);
  }
}

void oursOCR(const fs::path& out, const std::vector<fs::path>& inputs) {
  std::string text;
  for (const fs::path& input : inputs) {
    const OCRService::Result result = OCRService::recognize(url(input), kLanguages);
    text += result.text + "\n";
  }
  std::ofstream(out / "ocr.txt", std::ios::binary) << text;
}

void oursPDF(const fs::path& out, const std::vector<fs::path>& inputs) {
  std::vector<FileURL> sources;
  for (const fs::path& input : inputs) sources.push_back(url(input));
  PDFService::merge(sources, url(out / "merged.pdf"));
}

void oursCreate(const fs::path& out, const std::vector<fs::path>& inputs) {
  std::vector<FileURL> items;
  for (const fs::path& input : inputs) items.push_back(url(input, fs::is_directory(input)));
  ArchiveService::create(ArchiveCreationOptions::make(ArchiveFormat::tarZst, kArchiveLevel), items,
                         url(out / "archive.tar.zst"), std::nullopt);
}

void oursExtract(const fs::path& out, const std::vector<fs::path>& inputs) {
  if (inputs.size() != 1) throw Failure("extract takes one archive");
  ArchiveService::extract(url(inputs[0]), url(out / "extracted", true));
}

void oursArchive(const fs::path& out, const std::vector<fs::path>& inputs) {
  oursCreate(out, inputs);
  oursExtract(out, {out / "archive.tar.zst"});
}

void oursMedia(const fs::path& out, const std::vector<fs::path>& inputs) {
  std::ofstream report(out / "info.txt");
  for (const fs::path& input : inputs) {
    const MediaInfo info = MediaService::info(url(input));
    report << input.filename().string() << ": " << info.duration << " s, video " << info.hasVideo << ", audio "
           << info.hasAudio << "\n";
  }
}

using Ours = std::function<void(const fs::path& out, const std::vector<fs::path>& inputs)>;

std::optional<Ours> oursFor(const std::string& name) {
  if (name == "image") return oursImage;
  if (name == "ocr") return oursOCR;
  if (name == "pdf") return oursPDF;
  if (name == "archive") return oursArchive;
  if (name == "extract") return oursExtract;
  if (name == "media") return oursMedia;
  return std::nullopt;
}

// --- Processes ---------------------------------------------------------------

struct Run {
  double wall = 0;      // seconds from the fork to the end of the wait
  double inCall = 0;    // seconds of the call itself, as the child measured it (ours only)
  double first = 0;     // seconds of one call timed on its own in the child, when measured
  double firstCPU = 0;  // seconds of processor time of that call
  double faults = 0;    // page faults the child took during that call
  double again = 0;     // seconds of the same call made a second time in the child
  double peakMiB = 0;   // peak resident size, less the size at the fork for ours
};

// Waits for the child and reads its figures; throws a Failure that names
// the status when it failed.
Run waitFor(pid_t child, Clock::time_point start, const std::string& what) {
  struct rusage usage {};
  const int status = waitForChild(child, usage);
  Run run;
  run.wall = seconds(Clock::now() - start);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw Failure(what + " failed (status " + std::to_string(status) + ")");
  }
  return run;
}

// Runs a program, its output discarded unless `quiet` is false; throws when it fails.
Run runProgram(const std::vector<std::string>& arguments, bool quiet = true) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);  // nothing buffered here may be written again by the child
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    if (quiet) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return waitFor(child, start, arguments[0]);
}

// Figures of single calls that a child's work may measure for its parent.
double firstCall = 0;
double firstCallCPU = 0;
double firstCallFaults = 0;
double secondCall = 0;

double threadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long pageFaults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Runs `work` in a forked child; its exit status says whether it threw.
Run runInChild(const std::function<void()>& work, const std::string& what) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const long atFork = residentKiB();
  std::fflush(nullptr);  // nothing buffered here may be written again by the child
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    ::close(channel[0]);
    int code = 0;
    const auto begin = Clock::now();
    try {
      work();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "services: %s: %s\n", what.c_str(), error.what());
      code = 2;
    }
    const double figures[5] = {seconds(Clock::now() - begin), firstCall, firstCallCPU, firstCallFaults, secondCall};
    (void)!::write(channel[1], figures, sizeof figures);
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(channel[1]);
  Run run = waitFor(child, start, what);
  double figures[5] = {};
  if (::read(channel[0], figures, sizeof figures) == sizeof figures) {
    run.inCall = figures[0];
    run.first = figures[1];
    run.firstCPU = figures[2];
    run.faults = figures[3];
    run.again = figures[4];
  }
  ::close(channel[0]);
  run.peakMiB = std::max(0.0, run.peakMiB - static_cast<double>(atFork) / 1024.0);
  return run;
}

// --- Inputs ------------------------------------------------------------------

struct Inputs {
  std::vector<fs::path> pictures;  // twelve JPEGs and the large PNG
  fs::path page;                   // stored sideways, tagged
  fs::path uprightPage;            // the anchor's copy
  std::vector<fs::path> documents;
  fs::path tree;
  fs::path movie;
};

void writeFileOfSize(const fs::path& path, std::size_t size, std::uint64_t seed) {
  // Text-like bytes: a small alphabet from a xorshift stream, so the
  // compressor has some work to do and some gain to find.
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 16, ' ');
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
  for (std::size_t written = 0; written < size; written += block.size()) {
    for (char& c : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = "etaoin shrdlu\n"[state % 14];
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
  if (!out) throw Failure("cannot write " + path.string());
}

// Gives a JPEG an EXIF block whose orientation tag (6) says the stored
// picture is to be turned a quarter clockwise to be shown.
void tagSideways(const fs::path& jpeg) {
  std::string bytes;
  {
    std::ifstream in(jpeg, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF) throw Failure("not a JPEG: " + jpeg.string());
  static const unsigned char exif[] = {
      0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0, 0,  // APP1, its length, the EXIF name
      'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,        // little-endian TIFF header, first IFD at 8
      0x01, 0x00,                                            // one entry
      0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,        // Orientation, SHORT, one value
      0x06, 0x00, 0x00, 0x00,                                // 6
      0x00, 0x00, 0x00, 0x00,                                // no next IFD
  };
  bytes.insert(2, reinterpret_cast<const char*>(exif), sizeof exif);
  std::ofstream(jpeg, std::ios::binary | std::ios::trunc) << bytes;
}

const char* kPageText =
    "The quarterly report shows that revenue grew by twelve percent while costs fell sharply. "
    "Our teams shipped three new products, opened two offices and hired forty engineers. "
    "Customers in every region renewed their contracts at higher rates than last year, and "
    "the board approved a plan to invest further in research. The next quarter will bring "
    "a new release of the desktop application, faster previews and better text recognition. "
    "We thank everyone who helped, and we look forward to sharing more news in the spring.";

Inputs makeInputs(const fs::path& scratch) {
  Inputs inputs;
  const auto started = Clock::now();
  // Pictures: frames of a test pattern, then a large plain PNG.
  const fs::path pictures = scratch / "pictures";
  fs::create_directories(pictures);
  runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=4000x3000:rate=1", "-frames:v",
              "12", "-q:v", "3", (pictures / "photo-%02d.jpg").string()});
  for (int i = 1; i <= 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
    inputs.pictures.push_back(pictures / name);
  }
  inputs.pictures.push_back(pictures / "poster.png");
  runProgram({"vips", "black", (pictures / "poster.png[compression=1]").string(), "30000", "30000", "--bands", "3"});

  // An A4 page at 300 dpi, then the same page stored turned with its tag.
  const fs::path text = scratch / "text.v";
  runProgram({"vips", "text", text.string(), kPageText, "--width", "2000", "--dpi", "300", "--font", "DejaVu Sans 11"});
  runProgram({"vips", "invert", text.string(), (scratch / "inverted.v").string()});
  inputs.uprightPage = scratch / "page.png";
  runProgram({"vips", "embed", (scratch / "inverted.v").string(), inputs.uprightPage.string(), "240", "300", "2480",
              "3508", "--extend", "white"});
  runProgram({"vips", "rot", inputs.uprightPage.string(), (scratch / "turned.v").string(), "d270"});
  inputs.page = scratch / "page-sideways.jpg";
  runProgram({"vips", "copy", (scratch / "turned.v").string(), inputs.page.string() + "[Q=95]"});
  tagSideways(inputs.page);

  // Documents: ten pictures on ten pages, twenty copies.
  const fs::path documents = scratch / "documents";
  fs::create_directories(documents);
  runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1200x900:rate=1", "-frames:v",
              "10", "-q:v", "4", (documents / "picture-%02d.jpg").string()});
  std::vector<FileURL> picturesForPages;
  for (int i = 1; i <= 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "picture-%02d.jpg", i);
    picturesForPages.push_back(url(documents / name));
  }
  runInChild([&] { PDFService::makePDF(picturesForPages, url(documents / "document-01.pdf"), 1600); }, "make PDF");
  inputs.documents.push_back(documents / "document-01.pdf");
  for (int i = 2; i <= 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "document-%02d.pdf", i);
    fs::copy_file(documents / "document-01.pdf", documents / name);
    inputs.documents.push_back(documents / name);
  }

  // Files: 2,000 small ones in twenty folders, three of 50 MB.
  inputs.tree = scratch / "tree";
  for (int i = 0; i < 2000; ++i) {
    const fs::path folder = inputs.tree / ("folder-" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    writeFileOfSize(folder / ("note-" + std::to_string(i) + ".txt"), 512 + (i * 37) % 3500, i + 1);
  }
  for (int i = 1; i <= 3; ++i) {
    writeFileOfSize(inputs.tree / ("large-" + std::to_string(i) + ".bin"), std::size_t{50} << 20, 10000 + i);
  }

  // A 30 s 1080p MOV with sound.
  inputs.movie = scratch / "movie.mov";
  runProgram({"ffmpeg",
              "-nostdin",
              "-v",
              "error",
              "-f",
              "lavfi",
              "-i",
              "testsrc2=size=1920x1080:rate=30",
              "-f",
              "lavfi",
              "-i",
              "sine=frequency=440:sample_rate=48000",
              "-t",
              "30",
              "-c:v",
              "libx264",
              "-preset",
              "ultrafast",
              "-crf",
              "30",
              "-pix_fmt",
              "yuv420p",
              "-c:a",
              "aac",
              inputs.movie.string()});
  std::printf("services: inputs made in %.1f s\n", seconds(Clock::now() - started));
  return inputs;
}

// --- Cases -------------------------------------------------------------------

struct Figures {
  std::vector<Run> ours;
  std::vector<Run> anchor;
};

// One warm-up round, then kRounds, alternating which side goes first.
Figures alternate(const std::function<Run()>& ours, const std::function<Run()>& anchor) {
  Figures figures;
  for (int round = 0; round <= kRounds; ++round) {
    Run first, second;
    if (round % 2 == 0) {
      first = ours();
      second = anchor ? anchor() : Run{};
    } else {
      second = anchor ? anchor() : Run{};
      first = ours();
    }
    if (round == 0) continue;
    figures.ours.push_back(first);
    figures.anchor.push_back(second);
  }
  return figures;
}

// The median of one figure over the runs; of an even count, the higher of
// the two middle values.
double medianOf(const std::vector<Run>& runs, double Run::*field) { return bench::medianOf(runs, field, upperMedian); }

bool report(const char* label, double ours, double anchor, double budget, const char* unit) {
  const double ratio = ours / anchor;
  const bool within = ratio <= budget;
  std::printf("  %-22s ours %8.3f %s, anchor %8.3f %s, ratio %.2f (budget %.2f at most)%s\n", label, ours, unit, anchor,
              unit, ratio, budget, within ? "" : "  OVER BUDGET");
  return within;
}

int runAll() {
  const fs::path buildFolder = fs::read_symlink("/proc/self/exe").parent_path();
  std::string pattern = (buildFolder / "services-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  const fs::path scratch = pattern;
  const BenchFolder removeScratch(scratch);

  const Inputs inputs = makeInputs(scratch);
  const fs::path out = scratch / "ours";
  const fs::path anchorOut = scratch / "anchor";
  bool within = true;
  std::printf("services: medians of %d rounds after a warm-up\n", kRounds);

  {
    const Figures figures = alternate(
        [&] {
          recreate(out);
          return runInChild([&] { oursImage(out, inputs.pictures); }, "image");
        },
        [&] {
          recreate(anchorOut);
          std::vector<std::string> command{"vipsthumbnail", "-s", "1920x", "-o", (anchorOut / "%s.jpg[Q=90]").string()};
          for (const fs::path& picture : inputs.pictures) command.push_back(picture.string());
          return runProgram(command);
        });
    std::printf("image: 12 JPEGs 4000x3000 and a PNG 30000x30000 to 1920 wide, against vipsthumbnail -s 1920x\n");
    within &= report("wall", medianOf(figures.ours, &Run::wall), medianOf(figures.anchor, &Run::wall), 1.1, "s");
    within &= report("peak memory", medianOf(figures.ours, &Run::peakMiB), medianOf(figures.anchor, &Run::peakMiB), 1.2,
                     "MiB");
  }
  {
    const Figures figures = alternate(
        [&] {
          recreate(out);
          return runInChild([&] { oursOCR(out, {inputs.page}); }, "ocr");
        },
        [&] {
          recreate(anchorOut);
          return runProgram(
              {"tesseract", inputs.uprightPage.string(), (anchorOut / "ocr").string(), "-l", kAnchorLanguages});
        });
    std::printf("ocr: an A4 page at 300 dpi (ours stored sideways), against tesseract on an upright copy\n");
    within &= report("wall", medianOf(figures.ours, &Run::wall), medianOf(figures.anchor, &Run::wall), 1.1, "s");
  }
  {
    const Figures figures = alternate(
        [&] {
          recreate(out);
          return runInChild([&] { oursPDF(out, inputs.documents); }, "pdf");
        },
        [&] {
          recreate(anchorOut);
          std::vector<std::string> command{"qpdf", "--empty", "--pages"};
          for (const fs::path& document : inputs.documents) command.push_back(document.string());
          command.push_back("--");
          command.push_back((anchorOut / "merged.pdf").string());
          return runProgram(command);
        });
    std::printf("pdf: twenty ten-page documents with pictures merged, against qpdf --empty --pages\n");
    within &= report("wall", medianOf(figures.ours, &Run::wall), medianOf(figures.anchor, &Run::wall), 1.2, "s");
  }
  {
    // The anchor runs the very command line the service would give tar.
    const std::optional<ArchiveService::detail::CreationCommand> command = ArchiveService::detail::creationCommand(
        ArchiveCreationOptions::make(ArchiveFormat::tarZst, kArchiveLevel), {inputs.tree.filename().string()},
        inputs.tree.parent_path().string(), (anchorOut / "archive.tar.zst").string(), std::nullopt);
    if (!command) throw Failure("no tar command");
    std::vector<std::string> anchorCreate{command->executable.path()};
    anchorCreate.insert(anchorCreate.end(), command->arguments.begin(), command->arguments.end());

    const Figures creation = alternate(
        [&] {
          recreate(out);
          return runInChild([&] { oursCreate(out, {inputs.tree}); }, "archive");
        },
        [&] {
          recreate(anchorOut);
          return runProgram(anchorCreate);
        });
    // Both unpack the archive our side wrote.
    const fs::path archive = scratch / "archive.tar.zst";
    fs::rename(out / "archive.tar.zst", archive);
    const Figures extraction = alternate(
        [&] {
          recreate(out);
          return runInChild([&] { oursExtract(out, {archive}); }, "extract");
        },
        [&] {
          recreate(anchorOut / "extracted");
          return runProgram({"bsdtar", "-xf", archive.string(), "-C", (anchorOut / "extracted").string()});
        });
    std::printf("archive: 2,000 small files and three of 50 MB, tar.zst level 5, against bsdtar\n");
    within &=
        report("create wall", medianOf(creation.ours, &Run::wall), medianOf(creation.anchor, &Run::wall), 1.2, "s");
    within &= report("extract wall", medianOf(extraction.ours, &Run::wall), medianOf(extraction.anchor, &Run::wall),
                     1.2, "s");
  }
  {
    const Figures figures = alternate(
        [&] {
          recreate(out);
          return runInChild(
              [&] {
                const long faults = pageFaults();
                const double processor = threadSeconds();
                auto start = Clock::now();
                MediaService::info(url(inputs.movie));
                firstCall = seconds(Clock::now() - start);
                firstCallCPU = threadSeconds() - processor;
                firstCallFaults = static_cast<double>(pageFaults() - faults);
                // The same call again in the same process, its first-use costs paid.
                start = Clock::now();
                MediaService::info(url(inputs.movie));
                secondCall = seconds(Clock::now() - start);
                oursMedia(out, {inputs.movie});
              },
              "media");
        },
        [&] {
          // What a user types for the same facts: a fresh process that loads
          // FFmpeg's libraries and reads the file's header.
          return runProgram({"ffprobe", "-v", "quiet", "-show_format", "-show_streams", inputs.movie.string()});
        });
    // The budget is for the first call in a fresh process; the second call
    // is shown beside it, and ffprobe's whole run as the anchor.
    const double milliseconds = medianOf(figures.ours, &Run::first) * 1000;
    const bool fast = milliseconds <= 5;
    std::printf("media: information of a 30 s 1080p MOV\n");
    std::printf("  %-22s ours %8.3f ms (budget 5 ms at most; anchor ffprobe %.3f ms)%s\n", "first call in a process",
                milliseconds, medianOf(figures.anchor, &Run::wall) * 1000, fast ? "" : "  OVER BUDGET");
    std::printf("  %-22s %8.3f ms on the processor, %.0f page faults\n", "  of which",
                medianOf(figures.ours, &Run::firstCPU) * 1000, medianOf(figures.ours, &Run::faults));
    std::printf("  %-22s ours %8.3f ms\n", "second call", medianOf(figures.ours, &Run::again) * 1000);
    within &= fast;
  }
  return within ? 0 : 1;
}

int runOne(int argc, char** argv) {
  const std::optional<Ours> ours = oursFor(argv[1]);
  fs::path out;
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = fs::absolute(argv[++i]);
    } else {
      inputs.push_back(fs::absolute(argv[i]));
    }
  }
  if (!ours || out.empty() || inputs.empty()) {
    std::fprintf(stderr, "usage: services [image|ocr|pdf|archive|extract|media --out DIR IN...]\n");
    return 2;
  }
  fs::create_directories(out);
  try {
    const Run run = runInChild([&] { (*ours)(out, inputs); }, argv[1]);
    std::printf("services %s: %.3f s, %.1f MiB above the size at the fork\n", argv[1], run.inCall, run.peakMiB);
    return 0;
  } catch (const Failure&) {
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  try {
    if (argc > 1) return runOne(argc, argv);
    return runAll();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "services: %s\n", error.what());
    return 2;
  }
}
