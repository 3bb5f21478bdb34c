// korvel_table_shot IN.png OUT.png: draws the picture IN, tagged as sRGB, with the application's
// picture view in a window of its own size, through the colour manager's table from sRGB to
// Display P3 (as the loupe draws a video frame), and saves what the window shows to OUT. Prints
// the graphics API the scene graph drew with ("opengl", "software", …) on standard output.
// Test equipment for the GPU path of the picture view, run on an X server of the test's own.
// Exit status 0 once OUT is written; 1 with the reason on standard error.
#include <QtGui/QColorSpace>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGRendererInterface>
#include <QtTest/QTest>

#include <cstdio>

#include "desktop/bridge/image_view.hpp"
#include "engine/media/color.hpp"
#include "engine/media/color_manager.hpp"

namespace color = korvel::media::color;

namespace {

const char* api_name(QSGRendererInterface::GraphicsApi api) {
  switch (api) {
    case QSGRendererInterface::Software:
      return "software";
    case QSGRendererInterface::OpenGL:
      return "opengl";
    case QSGRendererInterface::Vulkan:
      return "vulkan";
    default:
      return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvel_table_shot IN.png OUT.png\n");
    return 1;
  }
  QImage picture(QString::fromLocal8Bit(argv[1]));
  if (picture.isNull()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  picture = picture.convertToFormat(QImage::Format_RGB888);
  picture.setColorSpace(QColorSpace(QColorSpace::SRgb));

  auto display = color::space_icc(color::Space::DisplayP3);
  if (!display) return 1;
  auto colours = std::make_shared<color::ColorManager>(
      color::State{color::DefaultProfile::builtin(color::Space::Srgb), *display, true, true});
  korvel::bridge::ImageView::set_table_source(
      [colours] { return colours->table(std::nullopt, color::Space::Srgb, true); });

  QQuickWindow window;
  window.setFlag(Qt::FramelessWindowHint);
  window.resize(picture.size());
  korvel::bridge::ImageView view(window.contentItem());
  view.setSize(picture.size());
  view.set_image(picture);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  const QImage shot = window.grabWindow();
  std::printf("%s\n", api_name(window.rendererInterface()->graphicsApi()));
  if (shot.size() != picture.size() || !shot.save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "cannot save a %dx%d picture of the window to %s\n", shot.width(),
                 shot.height(), argv[2]);
    return 1;
  }
  return 0;
}
