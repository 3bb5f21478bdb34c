#include "desktop/ingest/ingest_dialog.hpp"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickImageProvider>
#include <QtQuick/QQuickWindow>

#include <atomic>
#include <map>
#include <mutex>

#include "engine/util/log.hpp"

namespace korvel::ingest {
namespace {

constexpr auto kProvider = "ingest_drag";

// The current drag image of every live dialog, by the dialog's key. The toolkit may ask for an
// image from its loader threads, so the table is locked.
struct DragImages {
  std::mutex mutex;
  std::map<quint64, QImage> images;

  static DragImages& get() {
    static auto* table = new DragImages;  // never destroyed: providers may outlive statics
    return *table;
  }
  void put(quint64 key, const QImage& image) {
    const std::lock_guard lock(mutex);
    if (image.isNull()) {
      images.erase(key);
    } else {
      images[key] = image;
    }
  }
  QImage find(quint64 key) {
    const std::lock_guard lock(mutex);
    const auto it = images.find(key);
    return it == images.end() ? QImage() : it->second;
  }
};

// image://ingest_drag/<key>/<serial>: the dialog's current drag image. The serial only makes
// every new image a new address, so that the toolkit's image cache never serves an old one.
class DragImageProvider final : public QQuickImageProvider {
 public:
  DragImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

  QImage requestImage(const QString& id, QSize* size, const QSize&) override {
    bool ok = false;
    const quint64 key = id.section(u'/', 0, 0).toULongLong(&ok);
    const QImage image = ok ? DragImages::get().find(key) : QImage();
    if (size) *size = image.size();
    return image;
  }
};

quint64 next_key() {
  static std::atomic<quint64> next{1};
  return next++;
}

}  // namespace

IngestDialog::IngestDialog(QObject* parent) : QObject(parent), key_(next_key()) {}

IngestDialog::~IngestDialog() {
  DragImages::get().put(key_, QImage());
  delete window_;
}

void IngestDialog::set_drag_image(const QImage& image) {
  if (image.isNull() && drag_image_.isNull()) return;
  drag_image_ = image;
  ++drag_image_serial_;
  DragImages::get().put(key_, image);
  emit drag_image_changed();
}

QUrl IngestDialog::drag_image_url() const {
  if (drag_image_.isNull()) return {};
  return QUrl(QStringLiteral("image://%1/%2/%3")
                  .arg(QLatin1String(kProvider))
                  .arg(key_)
                  .arg(drag_image_serial_));
}

bool IngestDialog::accepts_drop(int zone, const QString& text, const QList<QUrl>& urls) const {
  if (zone < 0 || zone > 2) return false;
  return accepts_drop_(static_cast<DropTarget>(zone), text, urls);
}

void IngestDialog::install_image_provider(QQmlEngine& engine) {
  if (!engine.imageProvider(QLatin1String(kProvider))) {
    engine.addImageProvider(QLatin1String(kProvider), new DragImageProvider);
  }
}

std::unique_ptr<IngestDialog> IngestDialog::create(QQmlEngine& engine) {
  install_image_provider(engine);
  auto api = std::make_unique<IngestDialog>();
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Korvel/ingest/IngestWindow.qml")));
  if (!component.isReady()) {
    for (const auto& e : component.errors())
      log::get("korvel::ingest::ui")->error("{}", e.toString().toStdString());
    // Qt 6.4 crashes when a component with errors is asked for its required properties.
    log::get("korvel::ingest::ui")
        ->error("cannot create the Ingest window: {}", component.errorString().toStdString());
    return nullptr;
  }
  QObject* obj = component.createWithInitialProperties(
      {{QStringLiteral("api"), QVariant::fromValue(api.get())}});
  auto* window = qobject_cast<QQuickWindow*>(obj);
  if (!window) {
    log::get("korvel::ingest::ui")
        ->error("cannot create the Ingest window: {}", component.errorString().toStdString());
    delete obj;
    return nullptr;
  }
  api->window_ = window;
  return api;
}

}  // namespace korvel::ingest
