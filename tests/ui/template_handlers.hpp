// Test handlers of TemplateLogic for the Qt Quick Tests: a small stand-in for the naming-template
// logic, so the template widgets can be driven end to end before the real logic is wired.
//
// Previews expand the templates with the real path-template engine on a fixed capture time
// (19 December 2026, 14:05) and the sample file of each kind; skip errors come from the real
// folder-rule parser. Presets live in memory per kind: entry 0 is the kind's factory template,
// saved presets follow; a template matches an entry when every field but the counter's value is
// equal. The QML side installs the handlers (`install`), removes them (`clear`) and looks at the
// stored presets. UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtQml/QQmlEngine>
#include <array>
#include <vector>

#include "desktop/bridge/globals.hpp"

class TemplateHandlers : public QObject {
  Q_OBJECT
  Q_PROPERTY(int saves MEMBER saves_ NOTIFY counted)
  Q_PROPERTY(int deletes MEMBER deletes_ NOTIFY counted)

 public:
  void attach(QQmlEngine& engine);

  // Installs every handler and the token list; the stored presets start empty.
  Q_INVOKABLE void install();
  // Removes every handler (the callbacks give their defaults again) and empties the tokens.
  Q_INVOKABLE void clear();
  // Replaces the token list with `count` entries captioned "T<i>" inserting "{t<i>}" (for
  // layout tests), or the real table when `count` is negative.
  Q_INVOKABLE void set_tokens(int count);
  // The names of the saved presets of a kind, and one saved preset's template.
  Q_INVOKABLE QStringList saved_names(int kind) const;
  Q_INVOKABLE korvel::bridge::MediaTemplateData saved(int kind, int index) const;
  // The factory template of a kind (entry "Default").
  Q_INVOKABLE korvel::bridge::MediaTemplateData factory(int kind) const;

 signals:
  void counted();

 private:
  struct Preset {
    QString name;
    korvel::bridge::MediaTemplateData t;
  };
  std::vector<Preset> list(int kind) const;
  int match(const korvel::bridge::MediaTemplateData& t, int kind) const;
  korvel::bridge::TemplateLogic& logic();

  QQmlEngine* engine_ = nullptr;
  korvel::bridge::TemplateLogic* logic_ = nullptr;
  std::array<std::vector<Preset>, 3> presets_;
  QList<QMetaObject::Connection> connections_;
  int saves_ = 0;
  int deletes_ = 0;
};
