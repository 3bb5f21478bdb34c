// Theme, the icon provider and the system colour-scheme probe.
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusVariant>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>

#include "desktop/bridge/icon_provider.hpp"
#include "desktop/bridge/scheme_probe.hpp"
#include "desktop/bridge/theme.hpp"
#include "support/peers.hpp"
#include "support/quick_engine.hpp"

namespace korvel::bridge {
namespace {

// The shared offscreen application, made before the first test and kept for the whole run.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { test::quick_engine(); }
};
// The initialiser runs before main, so the environment is registered before GoogleTest starts the
// tests. GoogleTest owns and deletes the object; the variable is only there to make the call
// happen.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

TEST(Theme, PairsFollowDark) {
  Theme theme;
  QSignalSpy palette(&theme, &Theme::palette_changed);
  struct Case {
    const char* property;
    QRgb dark, light;
  };
  // Values are 0xAARRGGBB. tab_color_3 keeps one colour and changes only its alpha, 0x38 in dark
  // and 0x24 in light; overlay is the same in both schemes.
  const Case cases[] = {
      {"accent", 0xFF3D8BFD, 0xFF0A5FC7},    {"accent_soft", 0xFF1D3352, 0xFFE3EEFC},
      {"on_accent", 0xFF0B1626, 0xFFFFFFFF}, {"text", 0xFFF2F2F7, 0xFF1D1D1F},
      {"window", 0xFF1C1C1E, 0xFFF5F5F5},    {"tab_color_3", 0x384D876B, 0x244D876B},
      {"backdrop", 0x8F000000, 0x52000000},  {"overlay", 0xA3000000, 0xA3000000},
      {"danger", 0xFFFF6B5E, 0xFFC62828},    {"waveform_back", 0x1FFFFFFF, 0x1F000000},
  };
  for (bool dark : {false, true}) {
    theme.set_dark(dark);
    for (const auto& c : cases) {
      EXPECT_EQ(theme.property(c.property).value<QColor>().rgba(), dark ? c.dark : c.light)
          << c.property << (dark ? " dark" : " light");
    }
  }
  // A new theme is light: in the loop set_dark(false) sent nothing and set_dark(true) sent the one
  // signal. This repeat adds none.
  theme.set_dark(true);
  EXPECT_EQ(palette.count(), 1) << "writing the same scheme again changes nothing";
  EXPECT_EQ(theme.shadow_large().color.rgba(), 0x99000000u);
  EXPECT_EQ(theme.shadow_small().blur, 24);
}

TEST(Theme, CustomAccentTakesTheSetOfTheScheme) {
  Theme theme;
  theme.set_custom_accent(true);
  // Sets left at their defaults: all four accent colours are fully transparent.
  for (const char* p : {"accent", "accent_hover", "accent_soft", "on_accent"}) {
    EXPECT_EQ(theme.property(p).value<QColor>().alpha(), 0) << p;
  }
  // Each set fills a different member, so the colour read back shows which set was used: first the
  // hover colour of the light one, then, after the switch, the accent of the dark one.
  AccentSet dark_set;
  dark_set.accent = QColor::fromRgba(0xFF112233);
  AccentSet light_set;
  light_set.hover = QColor::fromRgba(0xFF445566);
  theme.set_accent_set_dark(dark_set);
  theme.set_accent_set_light(light_set);
  EXPECT_EQ(theme.accent_hover().rgba(), 0xFF445566u);
  theme.set_dark(true);
  EXPECT_EQ(theme.accent().rgba(), 0xFF112233u);
  EXPECT_EQ(theme.border().rgba(), 0xFF38383Au) << "other colours only follow dark";
}

TEST(Theme, FontFamilies) {
  Theme theme;
  EXPECT_EQ(theme.font_family({}), QGuiApplication::font().family());
  const QString mono = theme.font_family(QStringLiteral("Menlo"));
  EXPECT_FALSE(mono.isEmpty());
  EXPECT_TRUE(QFontDatabase::hasFamily(mono)) << mono.toStdString();
  // Monospaced by measurement: fontconfig leaves some monospaced families unmarked fixed-pitch.
  const QFontMetrics metrics(QFont(mono, 12));
  // In a proportional font an i is much narrower than an M, so equal advances mean a fixed width.
  // The width must be above zero, or the comparisons would prove nothing.
  const int narrow = metrics.horizontalAdvance(QStringLiteral("i"));
  EXPECT_GT(narrow, 0);
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("M")), narrow) << mono.toStdString();
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("0")), narrow) << mono.toStdString();
  EXPECT_EQ(theme.font_family(QStringLiteral("No Such Family 7")), mono) << "one fallback";
}

TEST(IconProvider, PaintsCoverageInTheColour) {
  IconProvider provider;
  QSize size;
  const QImage img =
      provider.requestImage(QStringLiteral("chevron?color=ff3d8bfd"), &size, QSize(32, 32));
  ASSERT_EQ(size, QSize(32, 32));
  int covered = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // Only fully opaque pixels are compared: where alpha is partial, the colour read back may be
      // rounded. The count checked after the loop makes sure that something was compared.
      if (c.alpha() == 255) {
        ++covered;
        EXPECT_EQ(c.rgb() & 0xFFFFFF, 0x3D8BFDu);
      }
    }
  }
  EXPECT_GT(covered, 10);
  // The chevron's stroke runs through the middle of the box, not its corners.
  EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);
  EXPECT_GT(img.pixelColor(16, 19).alpha(), 0);
}

// An id that matches no icon still gets the requested size and a transparent picture, and ids with
// path parts are treated the same way. With an invalid size, as in the last call, 16 by 16 is
// used.
TEST(IconProvider, UnknownOrHostileNamesGiveAnEmptyImageOfTheSize) {
  IconProvider provider;
  for (const char* id : {"no-such-icon?color=ffffff", "../icons/chevron", ":/icons/chevron", ""}) {
    QSize size;
    const QImage img = provider.requestImage(QString::fromUtf8(id), &size, QSize(12, 12));
    EXPECT_EQ(size, QSize(12, 12)) << id;
    EXPECT_EQ(img.pixelColor(6, 6).alpha(), 0) << id;
  }
  QSize size;
  provider.requestImage(QStringLiteral("chevron"), &size, QSize());
  EXPECT_EQ(size, QSize(16, 16));
}

// Six digits get full alpha, eight carry the alpha first, and the # may be left out. The other two
// inputs give opaque black: "zz" is not hexadecimal, and three digits are not widened as in CSS.
TEST(IconProvider, ColourArgument) {
  EXPECT_EQ(IconProvider::parse_color(u"ff0000").rgba(), 0xFFFF0000u);
  EXPECT_EQ(IconProvider::parse_color(u"#80102030").rgba(), 0x80102030u);
  EXPECT_EQ(IconProvider::parse_color(u"zz").rgba(), 0xFF000000u);
  EXPECT_EQ(IconProvider::parse_color(u"123").rgba(), 0xFF000000u);
}

// A stand-in for the desktop portal's Settings interface, served from its own thread.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  QVariant answer;

 public slots:
  // Any other key is answered with 0, which the probe reads as Unknown, so the dark and light
  // cases also show that it asks for this namespace and key.
  QDBusVariant Read(const QString& ns, const QString& key) {
    if (ns != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(0u);
    return QDBusVariant(answer);
  }
};

class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without forking, the daemon stays the process that QProcess started, so kill() ends it. It
    // prints its address on file descriptor 1, standard output, where readLine picks it up.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) {
      KORVEL_PEER_MISSING("dbus-daemon could not start: " + daemon_.errorString().toStdString());
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    thread_.start();
    // The query holds up the test's thread until the reply comes, so the portal has to answer from
    // another thread with its own event loop.
    portal_.moveToThread(&thread_);
    server_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address_, QStringLiteral("portal-server")));
    ASSERT_TRUE(server_->isConnected());
  }
  void TearDown() override {
    if (server_) QDBusConnection::disconnectFromBus(QStringLiteral("portal-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
    // The thread must have ended before the members are destroyed: Qt aborts when a running
    // QThread is destroyed, and portal_ belongs to this thread.
    thread_.quit();
    thread_.wait();
    daemon_.kill();
    daemon_.waitForFinished();
  }
  // Kept out of SetUp so that a test can have a bus without a portal. The object is registered
  // before the service name, so a client that finds the name finds the object too.
  void serve() {
    ASSERT_TRUE(server_->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal_,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server_->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }
  QDBusConnection client() {
    return QDBusConnection::connectToBus(address_, QStringLiteral("portal-client"));
  }

  QProcess daemon_;
  QString address_;
  QThread thread_;
  FakePortal portal_;
  std::unique_ptr<QDBusConnection> server_;
};

TEST_F(PrivateBus, ReadsThePortalsScheme) {
  serve();
  struct Case {
    QVariant answer;
    ColorScheme want;
  };
  const Case cases[] = {
      {QVariant(1u), ColorScheme::Dark},
      {QVariant(2u), ColorScheme::Light},
      {QVariant(0u), ColorScheme::Unknown},
      {QVariant::fromValue(QDBusVariant(1u)), ColorScheme::Dark},  // doubly wrapped (older portal)
      {QVariant(QStringLiteral("dark")), ColorScheme::Unknown},
  };
  for (const auto& c : cases) {
    portal_.answer = c.answer;
    EXPECT_EQ(system_color_scheme(client()), c.want) << c.answer.typeName();
  }
}

TEST_F(PrivateBus, NoPortalMeansUnknown) {
  // The bus is up but nobody owns the portal's name, so the call fails, and that must end as
  // Unknown.
  EXPECT_EQ(system_color_scheme(client(), 200), ColorScheme::Unknown);
}

// No daemon listens at this path, so the connection is never established and the test needs no
// fixture.
TEST(SchemeProbe, NoBusMeansUnknown) {
  const QDBusConnection none = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/korvel-bus"), QStringLiteral("nowhere"));
  EXPECT_EQ(system_color_scheme(none), ColorScheme::Unknown);
}

}  // namespace
}  // namespace korvel::bridge

#include "bridge_theme_test.moc"
