#include "desktop/ingest/template_dialog.hpp"

#include <QtQuick/QQuickWindow>

#include "desktop/bridge/view.hpp"

namespace korvel::ingest {

TemplateDialog::TemplateDialog(QObject* parent) : QObject(parent) {}

TemplateDialog::~TemplateDialog() {
  delete window_;
}

std::unique_ptr<TemplateDialog> TemplateDialog::create(QQmlEngine& engine) {
  auto api = std::make_unique<TemplateDialog>();
  api->window_ =
      bridge::create_view(engine, QStringLiteral("qrc:/Korvel/ingest/TemplateWindow.qml"),
                          api.get(), "korvel::ingest::ui", "template dialog");
  if (!api->window_) return nullptr;
  return api;
}

void TemplateDialog::set_value(int row, const QString& value) {
  if (row < 0 || row >= fields_.rows().size()) return;
  bridge::TemplateField field = fields_.at(row);
  field.value = value;
  fields_.set(row, field);
}

}  // namespace korvel::ingest
