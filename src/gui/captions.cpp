#include "gui/captions.h"

#include <QHeaderView>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVariant>
#include <algorithm>

#include "base/translator.h"
#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {
constexpr char kDataProperty[] = "busprobeData";
}  // namespace

Captions::Captions(const Translator& translator) : translator_(translator) {}

QString Captions::text(const char* english) const {
  if (translate_) return CoreTextToQt(translate_(english));
  return CoreTextToQt(translator_.translate(english));
}

void Captions::set(QObject* owner, const std::string& slot, const char* english, Apply apply) {
  apply(text(english));
  for (Binding& b : bindings_) {
    if (b.owner == owner && b.slot == slot) {
      b.english = english;
      b.apply = std::move(apply);
      return;
    }
  }
  // Windows that are destroyed when closed would otherwise leave their bindings behind for good.
  if (bindings_.size() >= 2 * liveAfterPurge_ + 64) forgetDead();
  bindings_.push_back(Binding{owner, slot, english, std::move(apply)});
}

void Captions::property(QObject* owner, const char* name, const char* english) {
  set(owner, name, english, [owner, name](const QString& t) { owner->setProperty(name, t); });
}

void Captions::tab(QTabWidget* tabs, int index, const char* english) {
  set(tabs, "tab" + std::to_string(index), english, [tabs, index](const QString& t) { tabs->setTabText(index, t); });
}

void Captions::headers(QTableWidget* table, const std::vector<std::string>& english) {
  for (size_t i = 0; i < english.size(); ++i) {
    const int column = static_cast<int>(i);
    set(table, "header" + std::to_string(i), english[i].c_str(), [table, column](const QString& t) {
      QTableWidgetItem* item = table->horizontalHeaderItem(column);
      if (!item) {
        item = new QTableWidgetItem;
        table->setHorizontalHeaderItem(column, item);
      }
      item->setText(t);
    });
  }
}

void Captions::item(QListWidgetItem* item, const char* english) {
  QListWidget* list = item->listWidget();
  // The list owns its items; the row is found again because items are only ever added.
  const int row = list->row(item);
  set(list, "item" + std::to_string(row), english, [list, row](const QString& t) {
    if (QListWidgetItem* it = list->item(row)) it->setText(t);
  });
}

void Captions::markData(QObject* owner) {
  owner->setProperty(kDataProperty, true);
}

bool Captions::isData(const QObject* owner) {
  return owner->property(kDataProperty).toBool();
}

void Captions::forgetDead() {
  bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(), [](const Binding& b) { return b.owner.isNull(); }),
                  bindings_.end());
  liveAfterPurge_ = bindings_.size();
}

void Captions::retranslate() {
  forgetDead();
  for (const Binding& b : bindings_) b.apply(text(b.english.c_str()));
}

}  // namespace busprobe
