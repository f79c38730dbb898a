// The least a Qt 6 tray program with one instance per user does at its
// start, as app_start's anchor for the palvex program: it makes its
// application object, exports an org.freedesktop.Application object that
// answers every call with an empty reply, owns BUSNAME on the session bus
// (without queueing), shows a tray icon and writes "ready" to standard error
// (where the palvex program logs) once its event loop runs. It then idles
// until a signal kills it. Exits 1 when the bus is missing or the name is
// owned already.
//
//   minimal_tray BUSNAME

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

namespace {

constexpr const char* kObjectPath = "/org/example/MinimalTray";

// Answers the application interface's calls (Open, Activate,
// ActivateAction) with an empty reply.
class ApplicationObject : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.Application")) return false;
    connection.send(message.createReply());
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: minimal_tray BUSNAME\n");
    return 2;
  }
  const QString name = QString::fromLocal8Bit(argv[1]);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  QDBusConnection bus = QDBusConnection::sessionBus();
  ApplicationObject object;
  if (!bus.isConnected() || !bus.registerVirtualObject(QString::fromLatin1(kObjectPath), &object)) {
    std::fprintf(stderr, "minimal_tray: no session bus\n");
    return 1;
  }
  const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::fprintf(stderr, "minimal_tray: %s is owned already\n", argv[1]);
    return 1;
  }

  QPixmap pixmap(22, 22);
  pixmap.fill(QColor(0x2a, 0x7f, 0x9e));
  QSystemTrayIcon tray{QIcon(pixmap)};
  tray.show();
  QTimer::singleShot(0, [] {
    std::fprintf(stderr, "ready\n");
  });
  return QApplication::exec();
}
