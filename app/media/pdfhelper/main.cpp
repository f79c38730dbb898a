// palvex-pdf: every PDF document the application reads is parsed here, in a
// process of its own, never inside the application. The PDF service gives
// each call a time limit, and runs one process per call or, for the calls
// that only read and for merges, keeps a serving process for many; a process
// puts a ceiling on its own address space before it touches a document. A
// document that makes qpdf or poppler hang, crash or run out of memory
// therefore ends only this process, and the service fails that one file.
//
// Usage: palvex-pdf MEMORY-LIMIT OPERATION OPERAND...
//   info SOURCE                    page count, encryption flag, title
//   pages SOURCE FIRST LAST OUTPUT pages FIRST to LAST (1-based) as a new document
//   split SOURCE OUTPUT...         page n as a one-page document at the n-th OUTPUT
//   merge OUTPUT SOURCE...         every page of every SOURCE, in order, as one document
//   compress SOURCE OUTPUT         the document rewritten with its images optimised
//   text SOURCE MAX-PAGES          the text layer of the first pages (-1: all pages)
//   render SOURCE PAGE SCALE OUTPUT  one page on white, as packed 8-bit RGB rows
//   sample SOURCE MAX-PAGES MAX-PIXELS OUTPUT  page count, title, text of the first
//                                  pages, and page 1 drawn into OUTPUT when they hold no text
//    or: palvex-pdf MEMORY-LIMIT serve  answers requests for info, text, render, sample and merge (below)
//
// Operands sit at fixed positions and are never read as options, so any file
// name is taken as a name. OUTPUT files must not exist yet: the service names
// fresh scratch files and places them itself.
//
// serve keeps one process for many requests of the operations that write
// nothing but their report (info, text, render, sample) and of merge: it
// reads requests from standard input, one per line, each a JSON array of
// strings [OPERATION, OPERAND...], and answers each with the very lines a
// run of its own would write, before it reads the next. A request that is
// not such an array, names another operation or has the wrong operands is
// answered {"error":"usage"}. It exits with status 0 at the end of its input and after
// 60 s without a request. The memory ceiling holds for the whole process,
// across requests.
//
// Reports are JSON objects, one per line on standard output. Progress lines
// come first ({"source":i} before merge opens source i, {"written":n} after
// split has finished page n); the last line is the result, either the
// operation's values or {"error":KIND} with "page" and "source" where they
// apply. KIND is one of unreadable, encrypted, empty, invalidRange,
// renderFailed, writeFailed. The exit status is 0 whenever a result line was
// written; 64 for a usage error; anything else (a signal included) means the
// run ended without a result.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <poppler.h>
// poppler-glib's headers share these names: the C++ ones are named by their folder.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <string_view>
#include <vector>

namespace {

using json = nlohmann::json;

constexpr int kUsageError = 64;

void emit(const json& line) {
  // ASCII only, with invalid UTF-8 from a document replaced: the service
  // reads these lines as text.
  std::string text = line.dump(-1, ' ', true, json::error_handler_t::replace);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A failure the service words itself.
struct Failure {
  std::string kind;
  long long page = 0;
  int source = -1;
};

[[noreturn]] void fail(std::string kind, long long page = 0, int source = -1) {
  throw Failure{std::move(kind), page, source};
}

struct UsageError {};

long long integerOperand(const std::string& text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw UsageError{};
  return value;
}

double scaleOperand(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0) throw UsageError{};
  return value;
}

// ---------------------------------------------------------------- qpdf

std::unique_ptr<QPDF> openDocument(const std::string& path, int source = -1) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    // The empty password opens documents that are encrypted only against
    // changes; one that needs a password to open is refused.
    pdf->processFile(path.c_str(), "");
  } catch (const QPDFExc& error) {
    fail(error.getErrorCode() == qpdf_e_password ? "encrypted" : "unreadable", 0, source);
  } catch (const std::exception&) {
    fail("unreadable", 0, source);
  }
  return pdf;
}

std::vector<QPDFPageObjectHelper> pagesOf(QPDF& pdf, int source = -1) {
  try {
    return QPDFPageDocumentHelper(pdf).getAllPages();
  } catch (const std::exception&) {
    fail("unreadable", 0, source);
  }
}

std::unique_ptr<QPDF> emptyDocument() {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->emptyPDF();
  return pdf;
}

void addPage(QPDF& target, QPDFPageObjectHelper& page, long long number, int source = -1) {
  try {
    // A page of another document is copied with everything it refers to.
    QPDFPageDocumentHelper(target).addPage(page, false);
  } catch (const std::exception&) {
    fail("renderFailed", number, source);
  }
}

// Creates OUTPUT, which must not exist; a path that cannot be created is the
// write failure of that output.
FILE* createOutput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail("writeFailed");
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    fail("writeFailed");
  }
  return file;
}

void writeDocument(QPDF& pdf, const std::string& path, int source = -1) {
  FILE* file = createOutput(path);
  try {
    QPDFWriter writer(pdf);
    writer.setOutputFile(path.c_str(), file, false);
    writer.write();
  } catch (const QPDFExc&) {
    // qpdf reads objects as it writes them: a damaged object shows up here.
    std::fclose(file);
    fail("unreadable", 0, source);
  } catch (const std::exception&) {
    std::fclose(file);
    fail("writeFailed");
  }
  // A full disk may show only when the last buffer goes out.
  const bool flushed = std::fflush(file) == 0;
  if (std::fclose(file) != 0 || !flushed) fail("writeFailed");
}

void info(const std::vector<std::string>& operands) {
  if (operands.size() != 1) throw UsageError{};
  auto pdf = openDocument(operands[0]);
  const auto pages = pagesOf(*pdf);
  json result{{"pageCount", pages.size()}, {"isEncrypted", pdf->isEncrypted()}, {"title", nullptr}};
  try {
    QPDFObjectHandle documentInfo = pdf->getTrailer().getKey("/Info");
    if (documentInfo.isDictionary()) {
      QPDFObjectHandle title = documentInfo.getKey("/Title");
      if (title.isString()) {
        std::string text = title.getUTF8Value();
        if (!text.empty()) result["title"] = std::move(text);
      }
    }
  } catch (const std::exception&) {
    // A damaged information dictionary only loses the title.
  }
  emit(result);
}

void extractPages(const std::vector<std::string>& operands) {
  if (operands.size() != 4) throw UsageError{};
  const long long first = integerOperand(operands[1]);
  const long long last = integerOperand(operands[2]);
  auto pdf = openDocument(operands[0]);
  auto pages = pagesOf(*pdf);
  if (first < 1 || last < first || last > static_cast<long long>(pages.size())) fail("invalidRange");
  auto result = emptyDocument();
  for (long long number = first; number <= last; ++number) addPage(*result, pages[number - 1], number);
  writeDocument(*result, operands[3]);
  emit({{"ok", true}});
}

void split(const std::vector<std::string>& operands) {
  if (operands.empty()) throw UsageError{};
  auto pdf = openDocument(operands[0]);
  auto pages = pagesOf(*pdf);
  const std::size_t outputs = operands.size() - 1;
  for (std::size_t index = 0; index < std::min(outputs, pages.size()); ++index) {
    auto single = emptyDocument();
    addPage(*single, pages[index], static_cast<long long>(index + 1));
    writeDocument(*single, operands[index + 1]);
    emit({{"written", index + 1}});
  }
  // The document lost pages since the service counted them.
  if (outputs > pages.size()) fail("renderFailed", static_cast<long long>(pages.size() + 1));
  emit({{"ok", true}});
}

void merge(const std::vector<std::string>& operands) {
  if (operands.empty()) throw UsageError{};
  auto result = emptyDocument();
  // Copied pages keep reading their streams from the sources until the
  // result is written, so every source stays open until then.
  std::vector<std::unique_ptr<QPDF>> sources;
  long long added = 0;
  for (std::size_t index = 1; index < operands.size(); ++index) {
    const int source = static_cast<int>(index - 1);
    emit({{"source", source}});
    sources.push_back(openDocument(operands[index], source));
    auto pages = pagesOf(*sources.back(), source);
    for (std::size_t page = 0; page < pages.size(); ++page) {
      addPage(*result, pages[page], static_cast<long long>(page + 1), source);
      ++added;
    }
  }
  if (added == 0) fail("empty");
  writeDocument(*result, operands[0]);
  emit({{"ok", true}});
}

void compress(const std::vector<std::string>& operands) {
  if (operands.size() != 2) throw UsageError{};
  {
    auto pdf = openDocument(operands[0]);
    if (pagesOf(*pdf).empty()) fail("empty");
  }
  // The job opens the output by name; making it here first tells a folder
  // that cannot be written from a document that cannot be read.
  std::fclose(createOutput(operands[1]));
  try {
    QPDFJob job;
    job.config()
        ->inputFile(operands[0])
        ->password("")
        ->outputFile(operands[1])
        ->optimizeImages()
        ->objectStreams("generate")
        ->checkConfiguration();
    job.run();
    if (job.getExitCode() == QPDFJob::EXIT_ERROR) fail("unreadable");
  } catch (const Failure&) {
    throw;
  } catch (const QPDFExc&) {
    fail("unreadable");
  } catch (const std::exception&) {
    fail("writeFailed");
  }
  emit({{"ok", true}});
}

// ---------------------------------------------------------------- poppler

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPointer = std::unique_ptr<T, GObjectRelease>;

GObjectPointer<PopplerDocument> openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("unreadable");
  GError* error = nullptr;
  PopplerDocument* document = poppler_document_new_from_fd(fd, nullptr, &error);
  if (document == nullptr) {
    const bool locked = error != nullptr && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
    g_clear_error(&error);
    fail(locked ? "encrypted" : "unreadable");
  }
  return GObjectPointer<PopplerDocument>(document);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The text layer of the first `maxPages` pages (all when negative), each
// page trimmed, pages without text left out, joined by an empty line.
std::string collectText(PopplerDocument* document, long long maxPages) {
  const long long pageCount = poppler_document_get_n_pages(document);
  const long long limit = maxPages < 0 ? pageCount : std::min(maxPages, pageCount);
  std::string collected;
  for (long long index = 0; index < limit; ++index) {
    GObjectPointer<PopplerPage> page(poppler_document_get_page(document, static_cast<int>(index)));
    if (!page) continue;
    char* raw = poppler_page_get_text(page.get());
    if (raw == nullptr) continue;
    const std::string_view pageText = trimmed(raw);
    if (!pageText.empty()) {
      if (!collected.empty()) collected += "\n\n";
      collected += pageText;
    }
    g_free(raw);
  }
  return collected;
}

void text(const std::vector<std::string>& operands) {
  if (operands.size() != 2) throw UsageError{};
  const long long maxPages = integerOperand(operands[1]);
  auto document = openForReading(operands[0]);
  emit({{"text", collectText(document.get(), maxPages)}});
}

// ---------------------------------------------------------------- drawing

// Pages are drawn with poppler's own rasteriser (Splash, through poppler-cpp).
// A scan is one large picture drawn smaller: Splash averages its pixels down
// row by row as it decodes them, where poppler's cairo output decodes the
// whole picture and then has cairo filter it down, which took about as long
// again as everything else in drawing such a page.

std::unique_ptr<poppler::document> openForDrawing(const std::string& path) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document) fail("unreadable");
  if (document->is_locked()) fail("encrypted");
  return document;
}

struct PageSize {
  double width = 0;
  double height = 0;
};

// The size in points of the crop box of page `number` (1-based) as shown:
// width and height trade places on a page turned by a quarter.
PageSize shownSize(const poppler::document& document, long long number) {
  if (number < 1 || number > document.pages()) fail("renderFailed", number);
  const std::unique_ptr<poppler::page> page(document.create_page(static_cast<int>(number - 1)));
  if (!page) fail("renderFailed", number);
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  const auto turn = page->orientation();
  if (turn == poppler::page::landscape || turn == poppler::page::seascape) return {box.height(), box.width()};
  return {box.width(), box.height()};
}

struct Drawn {
  int width = 0;
  int height = 0;
};

// Draws page `number` on white at `scale` pixels per point into the new file
// `output` as packed 8-bit RGB rows.
Drawn drawPage(const poppler::document& document, long long number, double scale, const std::string& output) {
  const PageSize size = shownSize(document, number);
  const auto pixels = [&](double points) {
    const double value = std::max(1.0, std::round(points * scale));
    if (!std::isfinite(value) || value > std::numeric_limits<int>::max()) fail("renderFailed", number);
    return static_cast<int>(value);
  };
  const int pixelWidth = pixels(size.width);
  const int pixelHeight = pixels(size.height);
  const std::size_t rowBytes = static_cast<std::size_t>(pixelWidth) * 3;

  poppler::image drawn;
  if (size.width > 0 && size.height > 0) {
    const std::unique_ptr<poppler::page> page(document.create_page(static_cast<int>(number - 1)));
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_rgb24);
    renderer.set_paper_color(0xffffffff);
    // One resolution per axis, so that the page fills the bitmap exactly.
    drawn = renderer.render_page(page.get(), 72.0 * pixelWidth / size.width, 72.0 * pixelHeight / size.height);
    // A bitmap Splash cannot allocate becomes a single pixel, and a copy
    // poppler-cpp cannot allocate an invalid image.
    if (!drawn.is_valid() || drawn.width() != pixelWidth || drawn.height() != pixelHeight ||
        drawn.format() != poppler::image::format_rgb24) {
      fail("renderFailed", number);
    }
  }

  FILE* file = createOutput(output);
  // A page without area is a white pixel row or column.
  const std::vector<unsigned char> white(drawn.is_valid() ? 0 : rowBytes, 255);
  bool written = true;
  for (int y = 0; y < pixelHeight && written; ++y) {
    const void* row = drawn.is_valid() ? drawn.const_data() + static_cast<std::size_t>(y) * drawn.bytes_per_row()
                                       : static_cast<const void*>(white.data());
    written = std::fwrite(row, 1, rowBytes, file) == rowBytes;
  }
  if (std::fclose(file) != 0 || !written) fail("renderFailed", number);
  return {pixelWidth, pixelHeight};
}

void render(const std::vector<std::string>& operands) {
  if (operands.size() != 4) throw UsageError{};
  const long long number = integerOperand(operands[1]);
  const double scale = scaleOperand(operands[2]);
  const auto document = openForDrawing(operands[0]);
  const Drawn drawn = drawPage(*document, number, scale, operands[3]);
  emit({{"width", drawn.width}, {"height", drawn.height}});
}

// What a reader needs to tell what a document is, in one run: the page count,
// the title, the text of the first pages and, only when they hold no text,
// the first page drawn with its longer side at most MAX-PIXELS (never above
// one pixel per point). A page that cannot be drawn leaves width and height 0.
void sample(const std::vector<std::string>& operands) {
  if (operands.size() != 4) throw UsageError{};
  const long long maxPages = integerOperand(operands[1]);
  const long long maxPixels = integerOperand(operands[2]);
  if (maxPixels < 1) throw UsageError{};
  auto document = openForReading(operands[0]);
  const long long pageCount = poppler_document_get_n_pages(document.get());
  std::string text = collectText(document.get(), maxPages);
  json result{{"pageCount", pageCount}, {"title", nullptr}, {"width", 0}, {"height", 0}};
  if (gchar* title = poppler_document_get_title(document.get())) {
    if (*title != '\0' && g_utf8_validate(title, -1, nullptr)) result["title"] = std::string(title);
    g_free(title);
  }
  if (text.empty() && pageCount >= 1) {
    try {
      const auto drawing = openForDrawing(operands[0]);
      const PageSize size = shownSize(*drawing, 1);
      const double longer = std::max(size.width, size.height);
      if (longer > 0 && std::isfinite(longer)) {
        const Drawn drawn =
            drawPage(*drawing, 1, std::min(static_cast<double>(maxPixels) / longer, 1.0), operands[3]);
        result["width"] = drawn.width;
        result["height"] = drawn.height;
      }
    } catch (const Failure&) {
    }
  }
  result["text"] = std::move(text);
  emit(result);
}

// Lowers this process's address-space ceiling to `limit` bytes (never raises it).
bool limitMemory(unsigned long long limit) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow
  // memory, so no address-space ceiling can hold under it: the sanitizer
  // build runs the helper without one.
  (void)limit;
  return true;
#endif
  rlimit current{};
  if (::getrlimit(RLIMIT_AS, &current) != 0) return false;
  const rlim_t ceiling = current.rlim_max == RLIM_INFINITY ? limit : std::min<rlim_t>(limit, current.rlim_max);
  const rlimit lowered{ceiling, ceiling};
  return ::setrlimit(RLIMIT_AS, &lowered) == 0;
}

using Operation = void (*)(const std::vector<std::string>&);

// Runs one operation, which writes its result line; an operation that ends
// in a failure writes the failure as its result. False for a usage error
// (operands that do not fit), which writes nothing.
bool perform(Operation operation, const std::vector<std::string>& operands) {
  try {
    operation(operands);
  } catch (const UsageError&) {
    return false;
  } catch (const Failure& failure) {
    json line{{"error", failure.kind}};
    if (failure.page != 0) line["page"] = failure.page;
    if (failure.source >= 0) line["source"] = failure.source;
    emit(line);
  } catch (const std::bad_alloc&) {
    // The memory ceiling was reached somewhere our checks did not expect.
    emit({{"error", "unreadable"}});
  } catch (const std::exception&) {
    emit({{"error", "unreadable"}});
  }
  return true;
}

Operation operationNamed(std::string_view name) {
  if (name == "info") return info;
  if (name == "pages") return extractPages;
  if (name == "split") return split;
  if (name == "merge") return merge;
  if (name == "compress") return compress;
  if (name == "text") return text;
  if (name == "render") return render;
  if (name == "sample") return sample;
  return nullptr;
}

// The operations serve answers.
Operation servedOperationNamed(std::string_view name) {
  if (name == "info" || name == "text" || name == "render" || name == "sample" || name == "merge") {
    return operationNamed(name);
  }
  return nullptr;
}

// Answers one request line of serve.
void answer(const std::string& line) {
  const json request = json::parse(line, nullptr, false);
  bool understood = request.is_array() && !request.empty() &&
                    std::all_of(request.begin(), request.end(), [](const json& word) { return word.is_string(); });
  if (understood) {
    const Operation operation = servedOperationNamed(request.front().get_ref<const std::string&>());
    std::vector<std::string> operands;
    for (auto word = std::next(request.begin()); word != request.end(); ++word) {
      operands.push_back(word->get<std::string>());
    }
    understood = operation != nullptr && perform(operation, operands);
  }
  if (!understood) emit({{"error", "usage"}});
}

// Requests come from the service only; a line longer than this is not one.
constexpr std::size_t kRequestLimit = std::size_t{1} << 20;
constexpr int kIdleMilliseconds = 60 * 1000;

int serve() {
  std::string pending;
  char chunk[65536];
  for (;;) {
    if (const auto end = pending.find('\n'); end != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      answer(line);
      continue;
    }
    if (pending.size() > kRequestLimit) return kUsageError;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, kIdleMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    // Idle for too long, or input that cannot be watched: done.
    if (ready <= 0) return 0;
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return 0;
    pending.append(chunk, static_cast<std::size_t>(count));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return kUsageError;
  unsigned long long memoryLimit = 0;
  const std::string_view limitText(argv[1]);
  if (std::from_chars(limitText.data(), limitText.data() + limitText.size(), memoryLimit).ec != std::errc() ||
      memoryLimit == 0) {
    return kUsageError;
  }
  if (!limitMemory(memoryLimit)) return 70;
  // poppler-cpp writes every complaint about a document to standard error;
  // the helper reports only through its result lines, as poppler-glib keeps quiet.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);

  const std::string_view name(argv[2]);
  if (name == "serve") return argc == 3 ? serve() : kUsageError;
  const Operation operation = operationNamed(name);
  if (operation == nullptr) return kUsageError;
  return perform(operation, std::vector<std::string>(argv + 3, argv + argc)) ? 0 : kUsageError;
}
