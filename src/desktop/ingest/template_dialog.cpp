#include "desktop/ingest/template_dialog.hpp"

#include <QtQuick/QQuickItem>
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

void TemplateDialog::set_fields(QList<bridge::TemplateField> rows) {
  fields_.replace_all(std::move(rows));
  // A column places its children when the window next draws, and a hidden window does not draw:
  // without this the window would be centred with the height of the rows it showed before.
  if (!window_) return;
  if (auto* column = window_->findChild<QQuickItem*>(QStringLiteral("column")))
    column->ensurePolished();
}

void TemplateDialog::set_value(int row, const QString& value) {
  if (row < 0 || row >= fields_.rows().size()) return;
  bridge::TemplateField field = fields_.at(row);
  field.value = value;
  fields_.set(row, field);
}

}  // namespace korvel::ingest
