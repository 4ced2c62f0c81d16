#include "velm_reporting/pdf/write_pdf.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "velm/core/errors.h"
#include "velm/core/text_file.h"
#include "velm_reporting/pdf/layout_elements.h"
#include "velm_reporting/pdf/paginate.h"

namespace velm_reporting {

namespace {
constexpr double kMarginMm = 20.0;
// Resolution of the layout and of the page content [dots per inch].
constexpr int kDpi = 600;
constexpr double kFooterPt = 8.0;
// The footer's baseline and the rule above it, below the text area [mm].
constexpr double kFooterBaselineMm = 9.0;
constexpr double kFooterRuleMm = 4.0;
const QColor kFooterColour(90, 90, 90);

double mm(double millimetres) {
  return millimetres / 25.4 * kDpi;
}

QString qtext(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The footer of a page, in the bottom margin under the text area: the model's file name, the date
// and the program on the left, "page N of M" on the right.
void draw_footer(QPainter& painter, const PageFooter& footer, int page, int pages, double width,
                 double height) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(kFooterPt);
  font.setStyleStrategy(QFont::PreferNoShaping);
  painter.setFont(font);
  const QFontMetricsF metrics(font, painter.device());

  QPen rule(kFooterColour);
  rule.setWidthF(0.3 / 72.0 * kDpi);
  painter.setPen(rule);
  painter.drawLine(QLineF(0.0, height + mm(kFooterRuleMm), width, height + mm(kFooterRuleMm)));

  painter.setPen(kFooterColour);
  const double baseline = height + mm(kFooterBaselineMm);
  const QString numbers =
      QStringLiteral("page %1 of %2").arg(QString::number(page), QString::number(pages));
  const double numbers_width = metrics.horizontalAdvance(numbers);
  painter.drawText(QPointF(width - numbers_width, baseline), numbers);

  QStringList parts;
  for (const std::string* part : {&footer.model_file, &footer.date, &footer.program})
    if (!part->empty()) parts << qtext(*part);
  // A long file name gives way in its middle, never over the page numbers.
  const QString left = metrics.elidedText(parts.join(QStringLiteral("  \u00b7  ")), Qt::ElideMiddle,
                                          width - numbers_width - mm(5.0));
  painter.drawText(QPointF(0.0, baseline), left);
}

// Qt's PDF engine writes the fonts of a document in the order of a hash table of its own, whose
// order follows the process's hash seed, random unless QT_HASH_SEED sets it: the same report
// would give other bytes in another process. For the time a document is made the seed is fixed,
// so that its bytes depend only on what it shows (and the date it carries); a seed that was fixed
// already stays so.
class FixedHashSeed {
 public:
  FixedHashSeed() : was_fixed_(QHashSeed::globalSeed() == 0) {
    QHashSeed::setDeterministicGlobalSeed();
  }
  ~FixedHashSeed() {
    if (!was_fixed_) QHashSeed::resetRandomGlobalSeed();
  }
  FixedHashSeed(const FixedHashSeed&) = delete;
  FixedHashSeed& operator=(const FixedHashSeed&) = delete;

 private:
  bool was_fixed_;
};

// The PDF of the report, and its page count.
struct Rendered {
  QByteArray bytes;
  int pages = 0;
};

// The PDF that write_pdf writes to `path` (which only failures name).
Rendered render_pdf(const PdfReport& report, const std::string& path, const std::string& title,
                    const std::optional<PageFooter>& footer) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw velm::RuntimeError("Writing a PDF report needs a QGuiApplication");

  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const FixedHashSeed fixed_seed;
  QPdfWriter writer(&buffer);
  writer.setResolution(kDpi);
  writer.setTitle(qtext(title));
  writer.setCreator(footer && !footer->program.empty() ? qtext(footer->program)
                                                       : QStringLiteral("velm"));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                   QPageLayout::Millimeter));

  // Each element is laid out once for the writer's text area, the pages are filled by adding up
  // heights, and each page is drawn once, with only what stands on it.
  const std::vector<pdf::Block> blocks = pdf::layout_elements(report.elements(), writer);
  const pdf::Pages pages = pdf::paginate(pdf::extents_of(blocks), writer.height());

  QPainter painter;
  if (!painter.begin(&writer))
    throw velm::RuntimeError("Cannot write PDF file " + path + ": the PDF writer did not start");
  const int count = static_cast<int>(pages.size());
  for (int i = 0; i < count; ++i) {
    if (i > 0) writer.newPage();
    for (const pdf::Part& part : pages[static_cast<size_t>(i)])
      pdf::draw_part(painter, blocks[part.element], part);
    if (footer) draw_footer(painter, *footer, i + 1, count, writer.width(), writer.height());
  }
  painter.end();
  buffer.close();
  return {buffer.data(), count};
}

// Written as every file is: beside the target and renamed over it once complete.
void write_file(const std::string& path, const char* bytes, size_t size) {
  velm::write_text_file(path, std::string_view(bytes, size));
}

// --- the writer in a child process
//
// Qt's PDF engine does not survive a failing allocation: its painter's destructor writes the
// document's tail, which allocates again while the first failure unwinds (std::terminate), and
// some of its allocations (zlib's, FreeType's) it does not check at all. So the child process lays
// the report out and draws it, and sends the PDF to the parent through a pipe, frame by frame; the
// parent writes the file only once the child has sent all of it and ended well. Whatever becomes
// of the child, the parent goes on, and a file that stood at the path stays as it was.

// The frames: a byte that says what follows, the length of what follows (8 bytes), and that.
constexpr char kMessageFrame = 'M';      // a message of Qt's, as Qt would have printed it
constexpr char kPdfFrame = 'P';          // the page count (4 bytes), then the PDF
constexpr char kErrorFrame = 'E';        // a failure: its kind, a zero byte, its message
constexpr char kOutOfMemoryFrame = 'O';  // an allocation failed (nothing follows)

// The child's exit codes.
constexpr int kChildDone = 0;
constexpr int kChildOutOfMemory = 3;
constexpr int kChildFailed = 4;

// A child that ends by a signal without saying why ran out of memory when the parent, whose memory
// the child shared, can not find this much address space either: several times what writing a
// report takes, fonts and the platform plugin included (about 40 MB for the demo lift's report).
constexpr size_t kWriterAddressSpace = size_t{256} << 20;

// The child's end of the pipe, for its handlers.
int g_child_pipe = -1;

// Writes all of it, on through interruptions; false when the pipe is gone.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A frame's head; what follows it is written by the caller. Allocates nothing, so that the
// handlers can send frames while memory has run out.
bool send_head(char kind, uint64_t length) {
  char head[1 + sizeof(length)];
  head[0] = kind;
  std::memcpy(head + 1, &length, sizeof(length));
  return write_all(g_child_pipe, head, sizeof(head));
}

bool send_frame(char kind, std::string_view text) {
  return send_head(kind, text.size()) && write_all(g_child_pipe, text.data(), text.size());
}

bool send_error(const std::string& kind, const std::string& message) {
  return send_head(kErrorFrame, kind.size() + 1 + message.size()) &&
         write_all(g_child_pipe, kind.c_str(), kind.size() + 1) &&
         write_all(g_child_pipe, message.data(), message.size());
}

// The child's end once memory has run out: says so and ends at once. A PDF made after that is not
// trusted, and Qt's engine, unwinding from a failed allocation, reads memory it has freed.
[[noreturn]] void child_out_of_memory() {
  send_head(kOutOfMemoryFrame, 0);
  ::_exit(kChildOutOfMemory);
}

// The child's end where Qt's engine let an exception through a destructor: an allocation that
// failed is said as such.
[[noreturn]] void child_terminate() {
  if (std::current_exception()) {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      ::_exit(kChildOutOfMemory);
    } catch (...) {
    }
  }
  ::_exit(kChildFailed);
}

// Whether a message of Qt's says that memory ran out where Qt goes on without what it could not
// make: a stream whose compression failed is left empty ("QPdfStream::writeCompressed: Error in
// compress()", zlib's allocation), an image that could not be made is null ("QImage: out of
// memory, returning null image"), and the PDF would be complete but for them.
bool says_out_of_memory(const QString& message) {
  return message.contains(QLatin1String("Error in compress()")) ||
         message.contains(QLatin1String("out of memory"), Qt::CaseInsensitive);
}

// Qt's messages in the child go to the parent, which shows them unless memory ran out.
void child_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (says_out_of_memory(message)) child_out_of_memory();
  try {
    const QByteArray text = qFormatLogMessage(type, context, message).toUtf8();
    send_frame(kMessageFrame, std::string_view(text.constData(), static_cast<size_t>(text.size())));
  } catch (...) {
  }
}

[[noreturn]] void run_child(int pipe, pid_t parent, const PdfReport& report,
                            const std::string& path, const std::string& title,
                            const std::optional<PageFooter>& footer,
                            const std::function<void()>& prepare) {
  g_child_pipe = pipe;
  // The child ends with the parent, also one that was killed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kChildFailed);
  std::set_terminate(child_terminate);
  std::set_new_handler(child_out_of_memory);
  qInstallMessageHandler(child_qt_message);
  int code = kChildFailed;
  try {
    if (prepare) prepare();
    const Rendered pdf = render_pdf(report, path, title, footer);
    const auto size = static_cast<size_t>(pdf.bytes.size());
    const int32_t pages = pdf.pages;
    if (send_head(kPdfFrame, sizeof(pages) + size) &&
        write_all(pipe, reinterpret_cast<const char*>(&pages), sizeof(pages)) &&
        write_all(pipe, pdf.bytes.constData(), size))
      code = kChildDone;
  } catch (const std::bad_alloc&) {
    code = kChildOutOfMemory;
  } catch (const velm::Error& e) {
    send_error(e.kind(), e.message());
  } catch (const std::exception& e) {
    send_error("RuntimeError", e.what());
  } catch (...) {
  }
  ::_exit(code);
}

// Whether the address space a writer needs is missing (a memory limit, or no memory to commit).
bool memory_is_short() {
  void* probe = ::mmap(nullptr, kWriterAddressSpace, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return true;
  ::munmap(probe, kWriterAddressSpace);
  return false;
}

velm::Error out_of_memory() {
  return velm::Error("MemoryError", "out of memory");
}

// The parent's hold on the child: what it sent, and how it ended. A child not waited for is
// killed and waited for when the hold goes (the parent failed while it read).
class ChildWriter {
 public:
  ChildWriter(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
  ~ChildWriter() {
    if (pipe_ >= 0) ::close(pipe_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  ChildWriter(const ChildWriter&) = delete;
  ChildWriter& operator=(const ChildWriter&) = delete;

  // Everything the child sends, until it closes its end.
  std::string read_all() {
    std::string out;
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = ::read(pipe_, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipe_);
    pipe_ = -1;
    return out;
  }

  // The child's wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_;
  int pipe_;
};

// What the child sent, frame by frame; an incomplete last frame (the child ended while it sent)
// is dropped.
struct Received {
  std::vector<std::string> messages;
  bool out_of_memory = false;
  std::optional<std::pair<int, std::string_view>> pdf;       // pages, bytes
  std::optional<std::pair<std::string, std::string>> error;  // kind, message
};

Received parse_frames(std::string_view data) {
  Received out;
  constexpr size_t kHead = 1 + sizeof(uint64_t);
  while (data.size() >= kHead) {
    const char kind = data[0];
    uint64_t length = 0;
    std::memcpy(&length, data.data() + 1, sizeof(length));
    if (length > data.size() - kHead) break;
    const std::string_view body = data.substr(kHead, static_cast<size_t>(length));
    data.remove_prefix(kHead + static_cast<size_t>(length));
    if (kind == kMessageFrame) {
      out.messages.emplace_back(body);
    } else if (kind == kOutOfMemoryFrame) {
      out.out_of_memory = true;
    } else if (kind == kPdfFrame && body.size() >= sizeof(int32_t)) {
      int32_t pages = 0;
      std::memcpy(&pages, body.data(), sizeof(pages));
      out.pdf.emplace(pages, body.substr(sizeof(pages)));
    } else if (kind == kErrorFrame) {
      const size_t zero = std::min(body.find('\0'), body.size());
      out.error.emplace(std::string(body.substr(0, zero)),
                        std::string(body.substr(std::min(zero + 1, body.size()))));
    }
  }
  return out;
}

// "by signal 11 (Segmentation fault)", "with exit code 4"
std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "by signal " + std::to_string(signal) + (name ? " (" + std::string(name) + ")" : "");
  }
  return "with exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int write_pdf(const PdfReport& report, const std::string& path, const std::string& title,
              const std::optional<PageFooter>& footer) {
  const Rendered pdf = render_pdf(report, path, title, footer);
  write_file(path, pdf.bytes.constData(), static_cast<size_t>(pdf.bytes.size()));
  return pdf.pages;
}

ChildPdf write_pdf_in_child(const PdfReport& report, const std::string& path,
                            const std::string& title, const std::optional<PageFooter>& footer,
                            const std::function<void()>& prepare) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    if (errno == ENOMEM) throw out_of_memory();
    throw velm::RuntimeError("Cannot start the PDF writer: " + std::string(std::strerror(errno)));
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(pipe[0]);
    ::close(pipe[1]);
    if (error == ENOMEM) throw out_of_memory();
    throw velm::RuntimeError("Cannot start the PDF writer: " + std::string(std::strerror(error)));
  }
  if (pid == 0) {
    ::close(pipe[0]);
    run_child(pipe[1], parent, report, path, title, footer, prepare);
  }
  ::close(pipe[1]);

  ChildWriter child(pid, pipe[0]);
  const std::string data = child.read_all();
  const int status = child.wait();
  Received received = parse_frames(data);

  // A PDF made after an allocation failed is not trusted: Qt may have gone on without what it
  // could not make.
  const bool done = WIFEXITED(status) && WEXITSTATUS(status) == kChildDone;
  if (done && received.pdf && !received.out_of_memory) {
    const auto [pages, bytes] = *received.pdf;
    write_file(path, bytes.data(), bytes.size());
    return {pages, std::move(received.messages)};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildFailed && received.error)
    throw velm::Error(received.error->first, received.error->second);
  if ((WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory) || received.out_of_memory ||
      memory_is_short())
    throw out_of_memory();
  std::string message =
      "The PDF writer ended " + how_it_ended(status) + "; " + path + " was not written";
  for (const std::string& m : received.messages) message += "\n" + m;
  throw velm::RuntimeError(message);
}

}  // namespace velm_reporting
