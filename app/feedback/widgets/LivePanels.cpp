/*
 * Puts questions and results before the user in Qt windows on behalf of request threads. A request
 * copies its inputs into a lambda, which askOnMainThread runs through postToMain with a
 * PendingPrompt, and the answer comes back as an optional. The lambda builds a window, ties it to
 * the prompt with adopt, lets the finished signal call finish, and shows it with present. Requests
 * with a more elaborate window forward to an opener held in options_ and give nullopt when it is
 * unset. confirm and decide turn a missing answer into a refusal.
 */
#include "palvex/feedback/widgets/LivePanels.hpp"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "MessageBoxes.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/ButtonStyle.hpp"
#include "palvex/feedback/widgets/PromptPanel.hpp"
#include "palvex/feedback/widgets/WidgetText.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// File names in titles are cut to this many characters, so no name can widen
// a prompt past the screen.
constexpr std::size_t kShownNameLength = 80;

QString outsideText(const std::string& text) { return QString::fromStdString(lossyUTF8(text)); }

// Shows a prompt's window without a nested event loop and brings it to the
// front, so the user sees it even while another application is active.
void present(QWidget* window) {
  placePrompt(*window);
  window->show();
  window->raise();
  window->activateWindow();
}

// Hands the window to the prompt: its closer takes it down and deletes it
// later; a window that is already gone is left alone.
void adopt(AnyPendingPrompt& prompt, QWidget* window) {
  // deleteLater rather than delete, because finish runs this closer from inside the window's own
  // finished signal, while the window is still on the call stack. The QPointer turns null once the
  // window is deleted, which makes a late or second call harmless.
  prompt.setWindowCloser([window = QPointer<QWidget>(window)] {
    if (!window) return;
    window->hide();
    window->deleteLater();
  });
}

// Delivers a window's answer and takes the window down.
template <typename Answer>
void finish(const std::shared_ptr<PendingPrompt<Answer>>& prompt, std::optional<Answer> answer) {
  // The answer is given before the window goes down. Callers read the window's widgets while they
  // build it, so nothing here needs the window afterwards.
  prompt->answer(std::move(answer));
  prompt->closeWindow();
}

bool isWebLink(const std::string& url) {
  const QUrl parsed(outsideText(url), QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !parsed.host().isEmpty();
}

// A result of more lines than this shows them in a scrolling view instead of
// the message itself, which lays out every line at once and outgrows the
// screen.
constexpr std::size_t kInlineResultLines = 20;

// The read-only scrolling view of a long result, sized to a part of the
// screen `window` opens on.
QPlainTextEdit* makeLinesView(QWidget* window, const QString& text) {
  auto* view = new QPlainTextEdit(window);
  view->setObjectName(QStringLiteral("prompt.result.lines"));
  view->setReadOnly(true);
  // Each line keeps its own row and a long one scrolls sideways, so the rows on screen match the
  // lines of the result.
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setPlainText(text);
  // A window may have no screen of its own, and an application may have none at all; the fixed
  // 1280 by 800 area then stands in, which gives a view of 640 by 400.
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  // Half the free screen area, held between 320 and 720 wide and between 200 and 640 high. On 1920
  // by 1080 the halves are 960 and 540, so the view gets 720 by 540; on 600 by 360 it gets 320 by
  // 200.
  view->setMinimumSize(std::clamp(area.width() / 2, 320, 720), std::clamp(area.height() / 2, 200, 640));
  return view;
}

// An empty function would throw when called, so it is replaced here, once, and the code that posts
// need not check.
PostToMain orDefault(PostToMain post) { return post ? std::move(post) : defaultPostToMain(); }

// A result of many lines: the title above a scrolling view of the lines and
// the same buttons as the short result's message box; any button closes it.
void presentLongResult(const std::shared_ptr<PendingPrompt<bool>>& prompt, const QString& title, const QString& text,
                       const std::optional<std::string>& copyText, const std::optional<std::string>& openURL,
                       const std::shared_ptr<PasteboardWriting>& pasteboard,
                       const std::function<void(const std::string&)>& openLink) {
  // The dialog has no parent and is not deleted when it closes. The closer set by adopt frees it,
  // so the finished handler has to end in finish.
  auto* dialog = new QDialog;
  dialog->setObjectName(QStringLiteral("prompt.result"));
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel(title, dialog);
  heading->setTextFormat(Qt::PlainText);
  layout->addWidget(heading);
  QPlainTextEdit* view = makeLinesView(dialog, text);
  view->setAccessibleName(title);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(dialog);
  // Adds a button whose text comes from `key`, which also serves as its object name. The shown
  // text is escaped since '&' marks a mnemonic in a button, while name() gets the plain text. The
  // function is written palvex::text because the parameter `text` hides it here.
  const auto add = [&](const char* key, QDialogButtonBox::ButtonRole role) {
    QPushButton* button = buttons->addButton(mnemonicEscaped(palvex::text(key)), role);
    name(button, QString::fromLatin1(key), palvex::text(key));
    return button;
  };
  QPushButton* ok = add("common.ok", QDialogButtonBox::AcceptRole);
  QPushButton* copy = copyText ? add("common.copy", QDialogButtonBox::ActionRole) : nullptr;
  QPushButton* link = openURL ? add("common.openLink", QDialogButtonBox::ActionRole) : nullptr;
  ok->setDefault(true);
  layout->addWidget(buttons);
  // The finished signal carries a result code but not the button, so the clicked handler leaves
  // the button here for it. Shared, because both lambdas outlive this function. It stays null when
  // the dialog is closed without a button, by Escape for instance.
  auto clicked = std::make_shared<const QAbstractButton*>(nullptr);
  QObject::connect(buttons, &QDialogButtonBox::clicked, dialog, [dialog, clicked](QAbstractButton* button) {
    *clicked = button;
    dialog->accept();
  });
  // Handed to the prompt before it is shown, so that the prompt can take the window down from the
  // moment it is visible.
  adopt(*prompt, dialog);
  QObject::connect(dialog, &QDialog::finished, dialog, [=](int) {
    // The test for `copy` is needed: without a copy button it is null, and so is *clicked after
    // Escape. The two would then compare equal and an empty copyText would be read. The same goes
    // for `link` below.
    if (copy && *clicked == copy) pasteboard->write(*copyText);
    if (link && *clicked == link && isWebLink(*openURL)) openLink(*openURL);
    // The answer is true however the dialog was closed. It tells the waiting request that the
    // result has been dismissed, and presentResult ignores its value.
    finish<bool>(prompt, true);
  });
  present(dialog);
  ok->setFocus();
}

}  // namespace

LivePanels::LivePanels() : LivePanels(Options()) {}

LivePanels::LivePanels(Options options) : options_(std::move(options)) {
  // Settled first, since the default pasteboard below is built with this same function and posts
  // its writes through it.
  options_.postToMain = orDefault(std::move(options_.postToMain));
  if (!options_.pasteboard) options_.pasteboard = std::make_shared<SystemPasteboard>(options_.postToMain);
  if (!options_.openLink) {
    // The default hands the address to the desktop's own handler. It does no checking itself: the
    // result windows call isWebLink before they call openLink.
    options_.openLink = [](const std::string& url) { QDesktopServices::openUrl(QUrl(outsideText(url))); };
  }
}

std::optional<FileURL> LivePanels::chooseDirectory(const std::string& title, std::stop_token stop) {
  return askOnMainThread<FileURL>(
      options_.postToMain,
      [title](const std::shared_ptr<PendingPrompt<FileURL>>& prompt) {
        auto* dialog = new QFileDialog(nullptr, outsideText(title), QDir::homePath());
        // Set ahead of the other properties, because it decides whether Qt's own dialog or the
        // platform's is the one they apply to.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setLabelText(QFileDialog::Accept, palvex::text("panel.choose"));
        dialog->setObjectName(QStringLiteral("panel.chooseDirectory"));
        adopt(*prompt, dialog);
        QObject::connect(dialog, &QDialog::finished, dialog, [prompt, dialog](int result) {
          // Read while the dialog still exists. Cancelling, or accepting with no path, gives
          // nullopt, so a FileURL is never made from an empty string.
          const QStringList chosen = dialog->selectedFiles();
          if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty()) {
            finish<FileURL>(prompt, std::nullopt);
            return;
          }
          finish<FileURL>(prompt, FileURL::path(chosen.first().toStdString(), true));
        });
        present(dialog);
      },
      std::move(stop));
}

std::optional<FileURL> LivePanels::chooseApplication(std::stop_token stop) {
  // Reading the applications folders touches the disk: here, on the request
  // thread, not on the main thread.
  auto applications = std::make_shared<const std::vector<DesktopApplication>>(options_.installedApplications());
  return askOnMainThread<FileURL>(
      options_.postToMain,
      [applications](const std::shared_ptr<PendingPrompt<FileURL>>& prompt) {
        auto* dialog = new QDialog();
        dialog->setObjectName(QStringLiteral("panel.chooseApplication"));
        dialog->setWindowTitle(palvex::text("panel.chooseApplication.title"));
        auto* layout = new QVBoxLayout(dialog);
        auto* search = new QLineEdit(dialog);
        name(search, QStringLiteral("panel.chooseApplication.search"), palvex::text("panel.chooseApplication.search"));
        search->setPlaceholderText(palvex::text("panel.chooseApplication.search"));
        search->setClearButtonEnabled(true);
        auto* list = new QListWidget(dialog);
        name(list, QStringLiteral("panel.chooseApplication.title"), palvex::text("panel.chooseApplication.title"));
        list->setMinimumSize(360, 320);
        for (std::size_t index = 0; index < applications->size(); ++index) {
          const auto& application = (*applications)[index];
          auto* item = new QListWidgetItem(outsideText(application.name), list);
          // The item carries its index in `applications`, not its name, so two applications that
          // show the same name still lead to their own files.
          item->setData(Qt::UserRole, static_cast<qulonglong>(index));
          item->setToolTip(QString::fromStdString(application.file.string()).toHtmlEscaped());
        }
        // With a first row selected, the choose button works at once. An empty list has no current
        // item, and choosing then answers nullopt.
        if (list->count() > 0) list->setCurrentRow(0);
        auto* buttons = new QDialogButtonBox(dialog);
        auto* choose = buttons->addButton(mnemonicEscaped(palvex::text("panel.choose")), QDialogButtonBox::AcceptRole);
        name(choose, QStringLiteral("panel.choose"), palvex::text("panel.choose"));
        auto* cancel = buttons->addButton(mnemonicEscaped(palvex::text("common.cancel")), QDialogButtonBox::RejectRole);
        name(cancel, QStringLiteral("common.cancel"), palvex::text("common.cancel"));
        choose->setDefault(true);
        layout->addWidget(search);
        layout->addWidget(list);
        layout->addWidget(buttons);

        // Rows are hidden, not removed, so clearing the field brings all of them back: every text
        // contains the empty string. With "Terminal", "Text Editor" and "Mail" in the list, typing
        // "te" hides "Mail" and selects "Terminal".
        QObject::connect(search, &QLineEdit::textChanged, list, [list](const QString& filter) {
          QListWidgetItem* firstShown = nullptr;
          for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            const bool shown = item->text().contains(filter, Qt::CaseInsensitive);
            item->setHidden(!shown);
            if (shown && !firstShown) firstShown = item;
          }
          // Moves the selection to the first match, so that Return after typing picks what the
          // user sees. Without a match this is null and the list has no current item.
          list->setCurrentItem(firstShown);
        });
        QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        adopt(*prompt, dialog);
        QObject::connect(dialog, &QDialog::finished, dialog, [prompt, list, applications](int result) {
          const QListWidgetItem* item = list->currentItem();
          // A hidden row does not count as a choice even if it is still current, because the user
          // cannot see it selected.
          if (result != QDialog::Accepted || !item || item->isHidden()) {
            finish<FileURL>(prompt, std::nullopt);
            return;
          }
          const auto index = static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong());
          // The index was written from this same list, which is not changed after it is read, so
          // it is in range.
          finish<FileURL>(prompt, FileURL::path((*applications)[index].file.string()));
        });
        // Focus starts in the search field, so the user can type a filter straight away.
        search->setFocus();
        present(dialog);
      },
      std::move(stop));
}

bool LivePanels::confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
                         bool destructive, std::stop_token stop) {
  // The lambda copies the texts and flags by value, since it runs later on the main thread, and
  // gives the answer back through the prompt.
  const auto answer = askOnMainThread<bool>(
      options_.postToMain,
      [=](const std::shared_ptr<PendingPrompt<bool>>& prompt) {
        QMessageBox* box =
            makeAlert(destructive ? QMessageBox::Warning : QMessageBox::Information, outsideText(title), outsideText(message));
        box->setObjectName(QStringLiteral("prompt.confirm"));
        QPushButton* confirmButton = addButton(box, QStringLiteral("prompt.confirm.button"), outsideText(confirmTitle),
                                               destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        QPushButton* cancel =
            addButton(box, QStringLiteral("common.cancel"), palvex::text("common.cancel"), QMessageBox::RejectRole);
        // Escape and the window's close button count as a click on Cancel, so clickedButton()
        // below differs from confirmButton for both.
        box->setEscapeButton(cancel);
        // Return never confirms a destructive action: it takes Cancel, and
        // the confirm button must be clicked.
        box->setDefaultButton(destructive ? cancel : confirmButton);
        // An auto-default button becomes the default while it has the focus. Turning this off
        // keeps Return on Cancel even after the user tabs to the confirm button.
        confirmButton->setAutoDefault(!destructive);
        adopt(*prompt, box);
        QObject::connect(box, &QMessageBox::finished, box, [prompt, box, confirmButton](int) {
          finish<bool>(prompt, box->clickedButton() == confirmButton);
        });
        present(box);
        (destructive ? cancel : confirmButton)->setFocus();
      },
      std::move(stop));
  // No answer, for instance from a request that was stopped, counts as a refusal.
  return answer.value_or(false);
}

std::optional<std::string> LivePanels::promptText(const std::string& title, const std::string& message,
                                                  const std::string& placeholder, std::stop_token stop) {
  // The false asks for an ordinary field: visible text, with the placeholder.
  return promptLine(title, message, placeholder, false, std::move(stop));
}

std::optional<std::string> LivePanels::promptPassword(const std::string& title, const std::string& message,
                                                      std::stop_token stop) {
  // The placeholder stays empty, since promptLine sets none on a secret field.
  return promptLine(title, message, {}, true, std::move(stop));
}

std::optional<std::string> LivePanels::promptLine(const std::string& title, const std::string& message,
                                                  const std::string& placeholder, bool secret, std::stop_token stop) {
  return askOnMainThread<std::string>(
      options_.postToMain,
      [=](const std::shared_ptr<PendingPrompt<std::string>>& prompt) {
        auto* dialog = new QDialog();
        dialog->setObjectName(secret ? QStringLiteral("prompt.password") : QStringLiteral("prompt.text"));
        auto* layout = new QVBoxLayout(dialog);
        auto* heading = new QLabel(outsideText(title), dialog);
        // Title and message may hold any characters. As plain text, something like "<b>" is shown
        // as written instead of being taken for markup.
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        auto* body = new QLabel(outsideText(message), dialog);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        auto* field = new QLineEdit(dialog);
        name(field, secret ? QStringLiteral("prompt.password.field") : QStringLiteral("prompt.text.field"),
             outsideText(title));
        field->setMinimumWidth(secret ? 240 : 220);
        if (secret) {
          // Shows a mask character for each one typed. The field's text() still gives the real
          // text, which the finished handler returns.
          field->setEchoMode(QLineEdit::Password);
        } else {
          field->setPlaceholderText(outsideText(placeholder));
        }
        auto* buttons = new QDialogButtonBox(dialog);
        auto* ok = buttons->addButton(mnemonicEscaped(palvex::text("common.ok")), QDialogButtonBox::AcceptRole);
        name(ok, QStringLiteral("common.ok"), palvex::text("common.ok"));
        auto* cancel = buttons->addButton(mnemonicEscaped(palvex::text("common.cancel")), QDialogButtonBox::RejectRole);
        name(cancel, QStringLiteral("common.cancel"), palvex::text("common.cancel"));
        // Return in the field presses this button, so an answer can be given without the mouse.
        ok->setDefault(true);
        layout->addWidget(heading);
        if (!message.empty()) layout->addWidget(body);
        layout->addWidget(field);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        adopt(*prompt, dialog);
        QObject::connect(dialog, &QDialog::finished, dialog, [prompt, field](int result) {
          // Cancel and Escape give nullopt. An empty field that is accepted gives an empty string
          // instead, so a caller can tell "nothing typed" from "cancelled".
          if (result != QDialog::Accepted) {
            finish<std::string>(prompt, std::nullopt);
            return;
          }
          // Exactly as typed: spaces at either end are part of the answer.
          finish<std::string>(prompt, field->text().toStdString());
        });
        present(dialog);
        field->setFocus();
      },
      std::move(stop));
}

void LivePanels::presentResult(const std::string& title, const std::vector<std::string>& lines,
                               const std::optional<std::string>& copyText, const std::optional<std::string>& openURL,
                               std::stop_token stop) {
  // Copied out of options_ so that the lambdas below capture these two and not `this`; the
  // finished handler keeps its own copies for as long as the window lives.
  auto pasteboard = options_.pasteboard;
  auto openLink = options_.openLink;
  askOnMainThread<bool>(
      options_.postToMain,
      [=](const std::shared_ptr<PendingPrompt<bool>>& prompt) {
        QStringList text;
        text.reserve(static_cast<qsizetype>(lines.size()));
        for (const auto& line : lines) text.push_back(outsideText(line));
        // Counts the entries of `lines`: 20 still fit the message box, 21 go to the scrolling
        // view. Both windows carry the object name prompt.result and offer the same buttons.
        if (lines.size() > kInlineResultLines) {
          presentLongResult(prompt, outsideText(title), text.join(QLatin1Char('\n')), copyText, openURL, pasteboard,
                            openLink);
          return;
        }
        // A result is no warning or notice: it carries no icon.
        QMessageBox* box = makeAlert(QMessageBox::NoIcon, outsideText(title), text.join(QLatin1Char('\n')));
        box->setObjectName(QStringLiteral("prompt.result"));
        QPushButton* ok = addButton(box, QStringLiteral("common.ok"), palvex::text("common.ok"), QMessageBox::AcceptRole);
        QPushButton* copy =
            copyText ? addButton(box, QStringLiteral("common.copy"), palvex::text("common.copy"), QMessageBox::ActionRole)
                     : nullptr;
        QPushButton* link = openURL ? addButton(box, QStringLiteral("common.openLink"), palvex::text("common.openLink"),
                                                QMessageBox::ActionRole)
                                    : nullptr;
        box->setDefaultButton(ok);
        // OK also stands for Escape and the close button, so leaving the box that way neither
        // copies nor opens anything.
        box->setEscapeButton(ok);
        adopt(*prompt, box);
        QObject::connect(box, &QMessageBox::finished, box, [=](int) {
          const QAbstractButton* clicked = box->clickedButton();
          // The texts of the optional buttons are read just when the button exists, which means
          // that its optional has a value.
          if (copy && clicked == copy) pasteboard->write(*copyText);
          if (link && clicked == link && isWebLink(*openURL)) openLink(*openURL);
          finish<bool>(prompt, true);
        });
        present(box);
      },
      std::move(stop));
}

void LivePanels::offerUndo(const std::string& feedbackKey, std::int64_t count, UndoAction undo) {
  // Without a toast to show or an action to undo there is nothing to offer, and the call returns
  // without posting.
  if (!options_.showUndoToast || !undo) return;
  // Posted without waiting, so the caller goes on while the toast is up. The toast function is
  // copied and the undo action moved into the lambda, which therefore does not depend on this
  // object.
  options_.postToMain([show = options_.showUndoToast, feedback = ActionFeedback::success(feedbackKey, count),
                       undo = std::move(undo)] { show(feedback, undo); });
}

std::optional<std::string> LivePanels::promptNewFileName(const FileURL& folder, std::stop_token stop) {
  // An unset opener gives nullopt at once, as if the user had cancelled, and nothing is posted.
  // The other requests that rely on an opener begin with the same check.
  if (!options_.openNewFileNamePrompt) return std::nullopt;
  return askOnMainThread<std::string>(
      options_.postToMain,
      [open = options_.openNewFileNamePrompt, folder](const std::shared_ptr<PendingPrompt<std::string>>& prompt) {
        // The opener gets the prompt itself and is in charge of answering it. The slot passed
        // after the stop token belongs to this kind of prompt; presentInfo below shows how a slot
        // is used.
        open(prompt, folder);
      },
      std::move(stop), newFileNameSlot_);
}

std::optional<std::string> LivePanels::promptTemplate(const std::vector<TemplateChoice>& choices,
                                                      std::stop_token stop) {
  if (!options_.openTemplatePicker) return std::nullopt;
  return askOnMainThread<std::string>(
      options_.postToMain,
      [open = options_.openTemplatePicker, choices](const std::shared_ptr<PendingPrompt<std::string>>& prompt) {
        // The choices were copied into the lambda, so the caller's vector need not outlive the
        // hand-over to the main thread.
        open(prompt, choices);
      },
      std::move(stop), templateSlot_);
}

std::optional<std::map<std::string, std::string>> LivePanels::promptCustomActionParameters(
    const std::string& title, const std::vector<CustomActionParameter>& parameters,
    const std::map<std::string, std::string>& values, std::stop_token stop) {
  using Values = Options::ParameterValues;
  // Checked before the title, parameters and values are copied for the main thread. The answer,
  // when there is one, is a map of the same type as `values`.
  if (!options_.openCustomActionParameters) return std::nullopt;
  return askOnMainThread<Values>(
      options_.postToMain,
      [open = options_.openCustomActionParameters, title, parameters,
       values](const std::shared_ptr<PendingPrompt<Values>>& prompt) { open(prompt, title, parameters, values); },
      std::move(stop), parametersSlot_);
}

std::optional<ArchiveOptionsChoice> LivePanels::promptArchiveOptions(ArchiveOptionsMode mode,
                                                                     const std::optional<FileURL>& sevenZip,
                                                                     std::stop_token stop) {
  if (!options_.openArchiveOptions) return std::nullopt;
  // The prompt's type is left to `auto`: it follows from the answer type named here, so the two
  // cannot drift apart. The requests below do the same.
  return askOnMainThread<ArchiveOptionsChoice>(
      options_.postToMain,
      [open = options_.openArchiveOptions, mode, sevenZip](const auto& prompt) { open(prompt, mode, sevenZip); },
      std::move(stop), archiveSlot_);
}

std::optional<FrameOptions> LivePanels::promptFrameOptions(double duration, const FrameOptions& defaults,
                                                           std::stop_token stop) {
  // nullopt, not `defaults`, so a caller does not mistake a missing window for a user who accepted
  // the defaults.
  if (!options_.openFrameOptions) return std::nullopt;
  return askOnMainThread<FrameOptions>(
      options_.postToMain,
      [open = options_.openFrameOptions, duration, defaults](const auto& prompt) { open(prompt, duration, defaults); },
      std::move(stop), framesSlot_);
}

std::optional<std::vector<FileURL>> LivePanels::promptOrder(const std::vector<FileURL>& urls, const std::string& title,
                                                            std::stop_token stop) {
  // The caller's order is not handed back in place of an answer: nullopt means that no order was
  // chosen.
  if (!options_.openMergeOrder) return std::nullopt;
  return askOnMainThread<std::vector<FileURL>>(
      options_.postToMain,
      [open = options_.openMergeOrder, urls, title](const auto& prompt) { open(prompt, urls, title); }, std::move(stop),
      orderSlot_);
}

std::optional<OutputModeChoice> LivePanels::promptOutputMode(std::int64_t count, OutputModeKind kind,
                                                             std::stop_token stop) {
  if (!options_.openOutputMode) return std::nullopt;
  // `count` and `kind` go to the opener unchanged; nothing here answers without asking, not even
  // for a count of one.
  return askOnMainThread<OutputModeChoice>(
      options_.postToMain,
      [open = options_.openOutputMode, count, kind](const auto& prompt) { open(prompt, count, kind); }, std::move(stop),
      outputModeSlot_);
}

void LivePanels::presentInfo(const FileInfo& info) {
  if (!options_.openFileInfo) return;
  // Nobody waits: the slot only keeps one window of the kind, the newest.
  options_.postToMain([open = options_.openFileInfo, info, slot = infoSlot_] {
    auto shown = std::make_shared<PendingPrompt<bool>>();
    // The new prompt takes the slot before its window opens, so the earlier one has been replaced
    // by the time the new window appears.
    slot->replace(shown);
    open(shown, info);
  });
}

std::optional<RenameTransaction> LivePanels::runBatchRename(const std::vector<FileURL>& urls, RenameMode mode,
                                                            std::stop_token stop) {
  if (!options_.openBatchRename) return std::nullopt;
  // Waits for a RenameTransaction, not for a yes or no: what the caller receives is the value with
  // which the prompt is answered.
  return askOnMainThread<RenameTransaction>(
      options_.postToMain,
      [open = options_.openBatchRename, urls, mode](const auto& prompt) { open(prompt, urls, mode); }, std::move(stop),
      batchRenameSlot_);
}

std::optional<UpscaleOptions> LivePanels::promptUpscaleOptions(
    const std::vector<UpscaleEngine>& engines, const UpscaleOptions& defaults,
    const std::vector<CustomUpscaleModel>& customModels,
    const std::map<std::string, UpscaleModelSettings>& modelSettings, std::stop_token stop) {
  if (!options_.openUpscaleOptions) return std::nullopt;
  return askOnMainThread<UpscaleOptions>(
      options_.postToMain,
      [open = options_.openUpscaleOptions, engines, defaults, customModels, modelSettings](const auto& prompt) {
        // The references given to the opener point at the lambda's own copies, not at the caller's
        // arguments, and last as long as the lambda does. An opener that needs them later has to
        // copy them.
        open(prompt, engines, defaults, customModels, modelSettings);
      },
      std::move(stop), upscaleSlot_);
}

std::optional<CropDecision> LivePanels::promptCrop(const FileURL& url, const Picture& image, std::stop_token stop) {
  // The stop is checked here because prepareCrop runs before anything is posted: a request already
  // stopped does not start that work.
  if (!options_.prepareCrop || stop.stop_requested()) return std::nullopt;
  // prepareCrop is called on the requesting thread and gives back the function that opens the
  // window, and that function alone runs on the main thread. The other openers run there as a
  // whole.
  return askOnMainThread<CropDecision>(options_.postToMain, options_.prepareCrop(url, image), std::move(stop),
                                       cropSlot_);
}

LiveConflictPrompt::LiveConflictPrompt(PostToMain postToMain) : postToMain_(orDefault(std::move(postToMain))) {}

ConflictAnswer LiveConflictPrompt::decide(const FileURL& destination, std::int64_t remaining, std::stop_token stop) {
  // Put on one line and cut to 80 characters before it enters the title, so that neither a line
  // break nor a very long name can distort the prompt.
  const std::string shownName = singleLineDisplayText(destination.lastPathComponent(), kShownNameLength);
  const auto answer = askOnMainThread<ConflictAnswer>(
      postToMain_,
      [shownName, remaining](const std::shared_ptr<PendingPrompt<ConflictAnswer>>& prompt) {
        QMessageBox* box =
            makeAlert(QMessageBox::Warning, QString::fromStdString(L10n::format("conflict.title %@", shownName)),
                      palvex::text("conflict.message"));
        box->setObjectName(QStringLiteral("conflict"));
        QPushButton* keepBoth = addButton(box, QStringLiteral("conflict.keepBoth"), palvex::text("conflict.keepBoth"),
                                          QMessageBox::AcceptRole);
        QPushButton* replace = addButton(box, QStringLiteral("conflict.replace"), palvex::text("conflict.replace"),
                                         QMessageBox::DestructiveRole);
        QPushButton* cancel =
            addButton(box, QStringLiteral("common.cancel"), palvex::text("common.cancel"), QMessageBox::RejectRole);
        // Return keeps both files, so replacing one takes a deliberate choice, and Escape cancels.
        box->setDefaultButton(keepBoth);
        box->setEscapeButton(cancel);
        // The box is offered when at least one more conflict may follow. With 0 remaining there is
        // none, and checkBox() below stays null.
        if (remaining >= 1) {
          const QString label = QString::fromStdString(L10n::format("conflict.applyToAll %lld", remaining));
          auto* applyToAll = new QCheckBox(mnemonicEscaped(label));
          // The object name keeps the placeholder, so it is the same for every count, while the
          // label has the number filled in.
          name(applyToAll, QStringLiteral("conflict.applyToAll %lld"), label);
          box->setCheckBox(applyToAll);
        }
        adopt(*prompt, box);
        QObject::connect(box, &QMessageBox::finished, box, [prompt, box, keepBoth, replace](int) {
          const QAbstractButton* clicked = box->clickedButton();
          // Checked for null first, since the check box exists only when `remaining` was at least
          // 1.
          const bool toAll = box->checkBox() && box->checkBox()->isChecked();
          if (clicked == keepBoth) {
            finish<ConflictAnswer>(prompt, ConflictAnswer{ConflictDecision::keepBoth, toAll});
          } else if (clicked == replace) {
            finish<ConflictAnswer>(prompt, ConflictAnswer{ConflictDecision::replace, toAll});
          } else {
            // Cancel, Escape and the close button end here. The check box is ignored, as
            // cancelling is not a choice to carry over to other files.
            finish<ConflictAnswer>(prompt, ConflictAnswer{ConflictDecision::cancel, false});
          }
        });
        present(box);
      },
      std::move(stop));
  // A prompt that ends without an answer is treated as cancel, so no file is replaced without a
  // click or key press from the user.
  return answer.value_or(ConflictAnswer{ConflictDecision::cancel, false});
}

SystemPasteboard::SystemPasteboard(PostToMain postToMain) : postToMain_(orDefault(std::move(postToMain))) {}

void SystemPasteboard::write(const std::string& text) {
  // The text is converted on the calling thread and travels by value, while the clipboard is
  // touched on the main thread, where Qt requires it. write may therefore return before the
  // clipboard has changed.
  postToMain_([text = outsideText(text)] {
    // Sets the ordinary clipboard and leaves alone the separate selection that X11 pastes with the
    // middle button.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
  });
}

}  // namespace palvex
