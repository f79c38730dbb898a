// Times the archive and PDF actions against the programs people use for the
// same job, on inputs made at start in a folder beside this program:
//   data/    2,000 text files of 0.5 to 8 KB in 20 folders, and three files
//            of 50 MB (random bytes, text, zeros);
//   pdfs/    20 PDFs of 10 pages, each page a line of text and a 320×320
//            picture of noise, drawn with cairo (about 60 MB).
// Figures, each against its anchor:
//   - "file.compress" zip through the compress executor, against
//     zip -r -y -q -X -5;
//   - "file.compress" targz, against bsdtar -czf with gzip:compression-level=5;
//   - "archive.extractToFolder" (sameFolder) of that tar.gz through the
//     extract executor, against bsdtar -xf (budget 1.1×: ours also verifies
//     the gzip stream's CRC-32 and length, which bsdtar does not);
//   - "pdf.merge" of the 20 PDFs through the PDF service, against
//     qpdf --empty --warning-exit-0 --pages … --; wall time and the peak
//     resident size of a child that only merges;
//   - "pdf.merge" of 10 one-page PDFs, ten merges one after another in one
//     child (as a running program merges), against ten runs of qpdf, wall
//     time; the first merge of the child alone, which starts the PDF
//     helper, is printed beside one run of qpdf.
// Every run is a child process of its own (this program run again, or the
// anchor program), waited for with wait4. The anchors' figures are their
// whole runs: wall time and peak resident size. Ours are what the request
// itself costs in the running application: the child times the call alone
// (its own start, which loads every library the application links, is left
// out and printed apart) and counts as its memory what its resident size
// grew during the call plus the peak of the programs it ran and waited for
// (the PDF helper that does the merge, the one the program keeps running
// for later calls included).
// Ours and the anchor alternate which goes first; a warm-up round, then five;
// each figure is the median of the per-round ratios. Outputs are removed
// after each run; the folder goes on every path out of main. Exits 1 when a
// figure misses its budget or anything fails.
//
//   documents [--runs N]

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.hpp"
#include "palvex/executors/documents/CompressExecutor.hpp"
#include "palvex/executors/documents/ExtractExecutor.hpp"
#include "palvex/media/PDFService.hpp"
#include "palvex/testing/ExecutorDoubles.hpp"

using namespace palvex;
using namespace palvex::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kBigFileBytes = 50u << 20;
constexpr int kPDFs = 20;
constexpr int kPagesPerPDF = 10;
constexpr int kPictureSide = 320;
constexpr int kSmallPDFs = 10;
constexpr int kMergesInARow = 10;
constexpr double kBudgetWall = 1.2;
// Unpacking verifies the compressed stream's check, which the anchor skips;
// it may cost that and little more.
constexpr double kBudgetExtractWall = 1.1;
constexpr double kBudgetMemory = 2.0;

const char* const kZip = "/usr/bin/zip";
const char* const kBsdtar = "/usr/bin/bsdtar";
const char* const kQPDF = "/usr/bin/qpdf";

const std::vector<std::string> kItems = {"tree", "random.bin", "text.txt", "zeros.bin"};

// A small, fast generator: the inputs are the same on every run.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

// Text of roughly natural letter statistics: words from a small vocabulary.
std::string text(Random& random, std::size_t bytes) {
  static const char* const words[] = {"the",    "archive", "of",      "document", "and",   "folder", "a",
                                      "result", "with",    "picture", "page",     "to",    "in",     "is",
                                      "report", "summer",  "budget",  "meeting",  "notes", "draft"};
  std::string result;
  result.reserve(bytes + 16);
  while (result.size() < bytes) {
    result += words[random.below(std::size(words))];
    result += random.below(12) == 0 ? ".\n" : " ";
  }
  result.resize(bytes);
  return result;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

void makeData(const fs::path& data) {
  Random random(1);
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path dir = data / "tree" / ("folder " + std::to_string(folder + 1));
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      writeBytes(dir / ("note " + std::to_string(file + 1) + ".txt"), text(random, 512 + random.below(8192 - 512 + 1)));
    }
  }
  std::string bytes(kBigFileBytes, '\0');
  writeBytes(data / "zeros.bin", bytes);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t value = random.next();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  writeBytes(data / "random.bin", bytes);
  writeBytes(data / "text.txt", text(random, kBigFileBytes));
}

std::vector<fs::path> pdfsIn(const fs::path& folder) {
  std::vector<fs::path> pdfs;
  for (int i = 0; i < kPDFs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "document %02d.pdf", i + 1);
    pdfs.push_back(folder / name);
  }
  return pdfs;
}

// Each page: a line of text and its own picture of noise (so nothing is
// shared between pages and the picture does not compress).
void makePDFs(const fs::path& folder) {
  fs::create_directories(folder);
  Random random(2);
  for (const fs::path& path : pdfsIn(folder)) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < kPagesPerPDF; ++page) {
      cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPictureSide, kPictureSide);
      cairo_surface_flush(picture);
      unsigned char* pixels = cairo_image_surface_get_data(picture);
      const int stride = cairo_image_surface_get_stride(picture);
      for (int y = 0; y < kPictureSide; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
        for (int x = 0; x < kPictureSide; ++x) row[x] = static_cast<std::uint32_t>(random.next()) & 0xFFFFFF;
      }
      cairo_surface_mark_dirty(picture);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 18);
      cairo_move_to(cr, 72, 72);
      const std::string line = path.filename().string() + ", page " + std::to_string(page + 1);
      cairo_show_text(cr, line.c_str());
      cairo_set_source_surface(cr, picture, 72, 120);
      cairo_paint(cr);
      cairo_show_page(cr);
      cairo_surface_destroy(picture);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo: " + path.string());
  }
}

std::vector<fs::path> smallPDFsIn(const fs::path& folder) {
  std::vector<fs::path> pdfs;
  for (int i = 0; i < kSmallPDFs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "small %02d.pdf", i + 1);
    pdfs.push_back(folder / name);
  }
  return pdfs;
}

// One page each, with a line of text.
void makeSmallPDFs(const fs::path& folder) {
  fs::create_directories(folder);
  for (const fs::path& path : smallPDFsIn(folder)) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 18);
    cairo_move_to(cr, 72, 72);
    cairo_show_text(cr, path.filename().c_str());
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo: " + path.string());
  }
}

// The largest peak resident size (KiB) of the processes below this one that
// still run: the helpers the program keeps for later calls, which are not
// waited for and so not in RUSAGE_CHILDREN.
long runningDescendantsPeakKiB() {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + text.rfind(')') + 1, " %c %d", &state, &parent) != 2) continue;
    parents.emplace_back(static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(parent));
  }
  std::vector<pid_t> below{::getpid()};
  long peak = 0;
  for (std::size_t at = 0; at < below.size(); ++at) {
    for (const auto& [pid, parent] : parents) {
      if (parent != below[at]) continue;
      below.push_back(pid);
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) peak = std::max(peak, std::atol(line.c_str() + 6));
      }
    }
  }
  return peak;
}

struct Run {
  double seconds = 0;       // ours: the call alone; an anchor: the whole run
  double peakMiB = 0;       // ours: growth in the call plus its programs' peak
  double wholeSeconds = 0;  // the whole child, start included
  double wholePeakMiB = 0;  // the child's peak resident size as wait4 reports it
};

// Child: runs the call and writes "<seconds> <growth KiB> <programs' peak KiB>"
// to standard output.
void measured(const std::function<void()>& call) {
  const long before = residentKiB();
  const auto start = Clock::now();
  call();
  const double elapsed = seconds(Clock::now() - start);
  struct rusage self {
  }, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  const long programs = std::max(children.ru_maxrss, runningDescendantsPeakKiB());
  std::printf("%.6f %ld %ld\n", elapsed, std::max(0L, self.ru_maxrss - before), programs);
  std::fflush(stdout);
}

// Runs the program with the arguments in a child (in `workingDirectory` when
// given) and waits for it; throws when it cannot start or fails. Standard
// output is read; when `reports` is set it must hold the figures of
// measured().
Run runChild(const std::string& program, const std::vector<std::string>& arguments,
             const std::optional<fs::path>& workingDirectory = std::nullopt, bool reports = false) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    ::dup2(channel[1], STDOUT_FILENO);
    if (workingDirectory && ::chdir(workingDirectory->c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(channel[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(channel[0]);
  const ChildRun whole = finishChild(pid, start, program);
  Run run;
  run.wholeSeconds = whole.seconds;
  run.wholePeakMiB = whole.peakMiB;
  run.seconds = run.wholeSeconds;
  run.peakMiB = run.wholePeakMiB;
  if (reports) {
    double seconds = 0;
    long growth = 0, programs = 0;
    if (std::sscanf(output.c_str(), "%lf %ld %ld", &seconds, &growth, &programs) != 3) {
      throw std::runtime_error(program + " reported no figures");
    }
    run.seconds = seconds;
    run.peakMiB = static_cast<double>(growth + programs) / 1024.0;
  }
  return run;
}

ActionRequest requestFor(const std::string& actionID, const std::vector<FileURL>& urls,
                         std::optional<std::string> option = std::nullopt) {
  ActionRequest request;
  request.id = UUID::random();
  request.actionID = ActionID(actionID);
  request.context = PalvexContext::files(urls, FileKind::generic, SelectionMode::multiple);
  if (option) request.parameter = InvocationParameter::option(*option);
  return request;
}

void expectClean(const ActionOutcome& outcome, const char* what) {
  if (!outcome.result.failures.empty()) {
    throw std::runtime_error(std::string(what) + ": " + outcome.result.failures.front().reason);
  }
  if (outcome.result.outputURLs.empty()) throw std::runtime_error(std::string(what) + ": no output");
}

// Child: the selection packed as the menu would ask it.
void compressThroughExecutor(const fs::path& data, const std::string& word) {
  testing::TestContext doubles;
  const ExecutionContext context = doubles.context(ConflictPolicy::keepBoth);
  std::vector<FileURL> urls;
  for (const auto& item : kItems) urls.push_back(FileURL::path((data / item).string(), item == "tree"));
  const auto request = requestFor("file.compress", urls, word);
  measured([&] { expectClean(CompressExecutor().execute(request, context, {}), "compress"); });
}

// Child: the archive unpacked into a new folder beside it.
void extractThroughExecutor(const fs::path& archive) {
  testing::TestContext doubles;
  const ExecutionContext context = doubles.context(ConflictPolicy::keepBoth);
  const ExtractExecutor executor("archive.extractToFolder", ExtractExecutor::Mode::sameFolder);
  const auto request = requestFor("archive.extractToFolder", {FileURL::path(archive.string())});
  measured([&] { expectClean(executor.execute(request, context, {}), "extract"); });
}

// Child: the documents joined, nothing else.
void mergeThroughService(const fs::path& destination, const std::vector<std::string>& sources) {
  std::vector<FileURL> urls;
  for (const auto& source : sources) urls.push_back(FileURL::path(source));
  measured([&] { PDFService::merge(urls, FileURL::path(destination.string())); });
}

// Child: `count` merges of the same documents one after another, each into
// a file of its own in `folder`.
void mergesInARow(int count, const fs::path& folder, const std::vector<std::string>& sources) {
  std::vector<FileURL> urls;
  for (const auto& source : sources) urls.push_back(FileURL::path(source));
  measured([&] {
    for (int merge = 0; merge < count; ++merge) {
      PDFService::merge(urls, FileURL::path((folder / ("merged " + std::to_string(merge) + ".pdf")).string()));
    }
  });
}

// Everything in `folder` that is not one of `keep`.
void removeAllBut(const fs::path& folder, const std::vector<std::string>& keep) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (std::find(keep.begin(), keep.end(), entry.path().filename().string()) == keep.end()) {
      fs::remove_all(entry.path());
    }
  }
}

struct Comparison {
  std::vector<Run> ours, anchor;
  std::vector<double> wall, memory;
};

// Runs ours and the anchor `runs` times after a warm-up round, alternating
// which goes first; `clean` runs after every run.
Comparison compare(int runs, const std::function<Run()>& ours, const std::function<Run()>& anchor,
                   const std::function<void()>& clean) {
  Comparison result;
  clean();
  for (int round = 0; round <= runs; ++round) {
    Run oursRun, anchorRun;
    if (round % 2 == 0) {
      oursRun = ours(), clean();
      anchorRun = anchor(), clean();
    } else {
      anchorRun = anchor(), clean();
      oursRun = ours(), clean();
    }
    if (round == 0) continue;
    result.ours.push_back(oursRun);
    result.anchor.push_back(anchorRun);
    result.wall.push_back(oursRun.seconds / anchorRun.seconds);
    result.memory.push_back(oursRun.peakMiB / anchorRun.peakMiB);
  }
  return result;
}

int childMain(int argc, char** argv) {
  try {
    const std::string mode = argv[1];
    if (mode == "--compress" && argc == 4) {
      compressThroughExecutor(argv[3], argv[2]);
    } else if (mode == "--extract" && argc == 3) {
      extractThroughExecutor(argv[2]);
    } else if (mode == "--merge" && argc > 3) {
      mergeThroughService(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    } else if (mode == "--merges" && argc > 4) {
      mergesInARow(std::atoi(argv[2]), argv[3], std::vector<std::string>(argv + 4, argv + argc));
    } else {
      std::fprintf(stderr, "documents: unknown child %s\n", argv[1]);
      return 2;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "documents: %s: %s\n", argv[1], error.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0 && std::strcmp(argv[1], "--runs") != 0) {
    return childMain(argc, argv);
  }
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

  try {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const BenchFolder folder(fs::path(self).parent_path() / ("documents-" + std::to_string(::getpid())));
    const fs::path data = folder.path() / "data";
    const fs::path out = folder.path() / "out";
    const fs::path extraction = folder.path() / "extract";
    const fs::path pdfs = folder.path() / "pdfs";
    for (const fs::path& dir : {data, out, extraction}) fs::create_directories(dir);
    makeData(data);
    makePDFs(pdfs);
    std::uintmax_t pdfBytes = 0;
    for (const auto& pdf : pdfsIn(pdfs)) pdfBytes += fs::file_size(pdf);
    std::printf(
        "documents: 2,000 text files of 0.5 to 8 KB in 20 folders and three 50 MB files; "
        "%d PDFs of %d pages (%.0f MB); median of %d rounds\n",
        kPDFs, kPagesPerPDF, static_cast<double>(pdfBytes) / 1e6, runs);

    bool within = true;
    const auto report = [&within](const std::string& name, const std::string& anchorName, const Comparison& c,
                                  bool withMemory, double budgetWall = kBudgetWall) {
      const double wall = median(c.wall);
      const bool wallOK = wall <= budgetWall;
      std::printf("  %s: %.2f s (budget %.1f× the anchor; anchor %s %.2f s): %.2f×%s\n", name.c_str(),
                  medianOf(c.ours, &Run::seconds), budgetWall, anchorName.c_str(), medianOf(c.anchor, &Run::seconds),
                  wall, wallOK ? "" : "  OVER BUDGET");
      within = within && wallOK;
      std::printf("    (our whole child, its start included: %.2f s, peak %.0f MiB)\n",
                  medianOf(c.ours, &Run::wholeSeconds), medianOf(c.ours, &Run::wholePeakMiB));
      if (withMemory) {
        const double memory = median(c.memory);
        const bool memoryOK = memory <= kBudgetMemory;
        std::printf("  %s, peak memory: %.0f MiB (budget %.1f× the anchor; anchor %s %.0f MiB): %.2f×%s\n",
                    name.c_str(), medianOf(c.ours, &Run::peakMiB), kBudgetMemory, anchorName.c_str(),
                    medianOf(c.anchor, &Run::peakMiB), memory, memoryOK ? "" : "  OVER BUDGET");
        within = within && memoryOK;
      }
    };

    const auto cleanCompress = [&] {
      removeAllBut(data, kItems);
      removeAllBut(out, {});
    };
    report("file.compress zip", "zip -r -y -q -X -5",
           compare(
               runs,
               [&] {
                 return runChild(self, {"--compress", "zip", data.string()}, std::nullopt, true);
               },
               [&] {
                 std::vector<std::string> arguments = {"-r", "-y", "-q", "-X", "-5", (out / "anchor.zip").string()};
                 arguments.insert(arguments.end(), kItems.begin(), kItems.end());
                 return runChild(kZip, arguments, data);
               },
               cleanCompress),
           false);
    report("file.compress targz", "bsdtar -czf (gzip level 5)",
           compare(
               runs,
               [&] {
                 return runChild(self, {"--compress", "targz", data.string()}, std::nullopt, true);
               },
               [&] {
                 std::vector<std::string> arguments = {"-czf",      (out / "anchor.tar.gz").string(),
                                                       "--options", "gzip:compression-level=5",
                                                       "-C",        data.string()};
                 arguments.insert(arguments.end(), kItems.begin(), kItems.end());
                 return runChild(kBsdtar, arguments);
               },
               cleanCompress),
           false);

    // The archive both sides unpack, made once by bsdtar.
    {
      std::vector<std::string> arguments = {"-czf",      (extraction / "archive.tar.gz").string(),
                                            "--options", "gzip:compression-level=5",
                                            "-C",        data.string()};
      arguments.insert(arguments.end(), kItems.begin(), kItems.end());
      runChild(kBsdtar, arguments);
    }
    report("archive.extractToFolder (sameFolder)", "bsdtar -xf",
           compare(
               runs,
               [&] {
                 return runChild(self, {"--extract", (extraction / "archive.tar.gz").string()}, std::nullopt, true);
               },
               [&] {
                 fs::create_directories(out / "anchor");
                 return runChild(kBsdtar,
                                 {"-xf", (extraction / "archive.tar.gz").string(), "-C", (out / "anchor").string()});
               },
               [&] {
                 removeAllBut(extraction, {"archive.tar.gz"});
                 removeAllBut(out, {});
               }),
           false, kBudgetExtractWall);

    std::vector<std::string> mergeArguments = {"--merge", (out / "merged.pdf").string()};
    std::vector<std::string> qpdfArguments = {"--empty", "--warning-exit-0", "--pages"};
    for (const auto& pdf : pdfsIn(pdfs)) {
      mergeArguments.push_back(pdf.string());
      qpdfArguments.push_back(pdf.string());
    }
    qpdfArguments.insert(qpdfArguments.end(), {"--", (out / "anchor.pdf").string()});
    report("pdf.merge", "qpdf --empty --pages",
           compare(
               runs, [&] { return runChild(self, mergeArguments, std::nullopt, true); },
               [&] { return runChild(kQPDF, qpdfArguments); }, [&] { removeAllBut(out, {}); }),
           true);

    // Small documents, merged one after another as a running program merges
    // them; and the first merge alone, which pays for the helper's start.
    const fs::path small = folder.path() / "small";
    makeSmallPDFs(small);
    const auto mergesOf = [&](int count) {
      std::vector<std::string> arguments = {"--merges", std::to_string(count), out.string()};
      for (const auto& pdf : smallPDFsIn(small)) arguments.push_back(pdf.string());
      return arguments;
    };
    const auto qpdfRuns = [&](int count) {
      Run total;
      for (int merge = 0; merge < count; ++merge) {
        std::vector<std::string> arguments = {"--empty", "--warning-exit-0", "--pages"};
        for (const auto& pdf : smallPDFsIn(small)) arguments.push_back(pdf.string());
        arguments.insert(arguments.end(), {"--", (out / ("anchor " + std::to_string(merge) + ".pdf")).string()});
        const Run run = runChild(kQPDF, arguments);
        total.seconds += run.seconds;
        total.wholeSeconds += run.wholeSeconds;
        total.peakMiB = std::max(total.peakMiB, run.peakMiB);
        total.wholePeakMiB = std::max(total.wholePeakMiB, run.wholePeakMiB);
      }
      return total;
    };
    report("pdf.merge, 10 one-page PDFs, 10 merges in a row", "qpdf --empty --pages, 10 runs",
           compare(
               runs, [&] { return runChild(self, mergesOf(kMergesInARow), std::nullopt, true); },
               [&] { return qpdfRuns(kMergesInARow); }, [&] { removeAllBut(out, {}); }),
           // Memory is the large merge's figure: for one-page documents it is
           // the size of the programs' code, not of the work.
           false);
    {
      const Comparison first = compare(
          runs, [&] { return runChild(self, mergesOf(1), std::nullopt, true); }, [&] { return qpdfRuns(1); },
          [&] { removeAllBut(out, {}); });
      std::printf("    (the first merge alone, the helper's start included: %.3f s, qpdf %.3f s: %.2f×)\n",
                  medianOf(first.ours, &Run::seconds), medianOf(first.anchor, &Run::seconds), median(first.wall));
    }
    return within ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "documents: %s\n", error.what());
    return 1;
  }
}
