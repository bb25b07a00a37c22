/*
 * Supplies translated captions for Qt widgets and keeps, for each widget and slot, the English
 * text and a setter, so that retranslate can apply every caption again after the language changes.
 * caption picks the text in a fixed order: an installed translate function, or the plain
 * Translator when there is no Localisation. With a Localisation it tries a hand-added translation,
 * then the English itself, then the table's translation, and finally the English marked with an
 * underscore. In test mode, labels are coloured and each untranslated text is reported once per
 * owner and slot. Marks on widgets are kept as dynamic Qt properties.
 */
#include "gui/captions.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QTabWidget>
#include <QTableWidget>
#include <QVariant>
#include <algorithm>

#include "base/translator.h"
#include "gui/gui_user_interface.h"
#include "i18n/localisation.h"

namespace busprobe {

namespace {
constexpr char kDataProperty[] = "busprobeData";
constexpr char kItemsProperty[] = "busprobeItemsTranslated";
// A label coloured by the test mode, and the palette it had of its own before.
constexpr char kColouredProperty[] = "busprobeTestColour";
constexpr char kOwnPaletteProperty[] = "busprobeOwnPalette";

enum class LabelColour { kNormal, kTranslated, kUntranslated };

// Before the first colouring, a palette the label set for itself is saved in a property. kNormal
// restores it, or the default palette when there was none, and clears both properties, so repeated
// colouring never saves the test colour as the label's own.
void ColourLabel(QLabel* label, LabelColour colour) {
  const bool coloured = label->property(kColouredProperty).toBool();
  if (colour == LabelColour::kNormal) {
    if (!coloured) return;
    const QVariant own = label->property(kOwnPaletteProperty);
    // A default palette resolves nothing, so the label follows its parent again.
    label->setPalette(own.isValid() ? own.value<QPalette>() : QPalette());
    label->setProperty(kOwnPaletteProperty, QVariant());
    label->setProperty(kColouredProperty, QVariant());
    return;
  }
  if (!coloured) {
    if (label->testAttribute(Qt::WA_SetPalette)) label->setProperty(kOwnPaletteProperty, label->palette());
    label->setProperty(kColouredProperty, true);
  }
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText,
                   colour == LabelColour::kTranslated ? QColor(0, 128, 0) : QColor(Qt::red));
  label->setPalette(palette);
}

}  // namespace

bool Captions::needsTranslation(std::string_view english) {
  // A leading underscore is ignored. Characters are counted as UTF-8 code points by skipping
  // continuation bytes, and any non-ASCII byte counts as a letter. So "OK" (2 characters) needs no
  // translation, "Off" does, and "123" never does.
  if (!english.empty() && english.front() == '_') english.remove_prefix(1);
  size_t characters = 0;
  bool letter = false;
  for (const char c : english) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++characters;
    if (byte >= 0x80 || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) letter = true;
  }
  return characters > 2 && letter;
}

namespace {

std::string NameOf(const QObject* object) {
  if (!object->objectName().isEmpty()) return object->objectName().toStdString();
  return object->metaObject()->className();
}
}  // namespace

std::string CaptionWindowName(const QObject* owner) {
  const QWidget* widget = nullptr;
  // Walks up from owner to its first widget ancestor, or the owner itself if it is a widget. With
  // none, the name is empty.
  for (const QObject* o = owner; o && !widget; o = o->parent()) widget = qobject_cast<const QWidget*>(o);
  if (!widget) return {};
  // Pop-up menus are windows of their own to Qt; to a translator they belong to the window whose
  // menu bar or pane opens them.
  while (widget->isWindow() && qobject_cast<const QMenu*>(widget) && widget->parentWidget())
    widget = widget->parentWidget();
  return NameOf(widget->window());
}

std::string CaptionComponentName(const QObject* owner) {
  return NameOf(owner);
}

Captions::Captions(const Translator& translator, Localisation* localisation)
    : translator_(translator), localisation_(localisation) {}

QString Captions::text(const char* english) const {
  // An installed translate_ function replaces every other lookup, including the tables and test
  // mode.
  if (translate_) return CoreTextToQt(translate_(english));
  return CoreTextToQt(translator_.translate(english));
}

QString Captions::caption(QObject* owner, const std::string& slot, const std::string& english) {
  if (translate_) return CoreTextToQt(translate_(english.c_str()));
  if (!localisation_) return CoreTextToQt(translator_.translate(english.c_str()));
  // A translation installed by hand comes before the tables, as for every other text.
  if (const std::string* own = translator_.added(english)) return CoreTextToQt(*own);
  auto* label = slot == "text" ? qobject_cast<QLabel*>(owner) : nullptr;
  const auto colour = [label](LabelColour c) {
    if (label) ColourLabel(label, c);
  };
  const std::string& to = localisation_->language();
  const bool testMode = localisation_->testMode();
  std::string translated;
  // English target or empty text is checked first, then the table, then the letter rule. So a
  // short text that the table does translate still gets its translation.
  if (to == "en" || english.empty()) {
    colour(LabelColour::kNormal);
    return CoreTextToQt(english);
  }
  if (localisation_->lookup("en", to, english, translated)) {
    colour(testMode ? LabelColour::kTranslated : LabelColour::kNormal);
    return CoreTextToQt(translated);
  }
  if (!needsTranslation(english)) {
    colour(LabelColour::kNormal);
    return CoreTextToQt(english);
  }
  if (testMode) {
    // The key is owner, slot and English text. Retranslating the same caption reports nothing new,
    // while the same text in another widget or slot is reported again.
    if (reported_.insert({{owner, slot}, english}).second) {
      if (report_)
        report_(english, CaptionWindowName(owner), CaptionComponentName(owner));
      else
        localisation_->reportUntranslatedCaption(english, CaptionWindowName(owner),
                                                 CaptionComponentName(owner));
    }
    colour(LabelColour::kUntranslated);
    return CoreTextToQt(english);
  }
  colour(LabelColour::kNormal);
  // Outside test mode, an untranslated text is shown with one leading underscore, which is added
  // only when the text does not already start with one.
  return CoreTextToQt(english.front() == '_' ? english : "_" + english);
}

void Captions::set(QObject* owner, const std::string& slot, const char* english, Apply apply) {
  // Any slot starting with "item" marks the owner, so itemsTranslated can tell that its items are
  // captioned here.
  if (slot.compare(0, 4, "item") == 0) markItemsTranslated(owner);
  // The text is applied at once. A binding already held for the same owner and slot is then
  // updated instead of duplicated.
  apply(caption(owner, slot, english));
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

void Captions::forEachBinding(const std::function<void(const QObject*, const std::string&)>& visit) const {
  for (const Binding& b : bindings_)
    if (!b.owner.isNull()) visit(b.owner.data(), b.slot);
}

void Captions::property(QObject* owner, const char* name, const char* english) {
  set(owner, name, english, [owner, name](const QString& t) { owner->setProperty(name, t); });
}

void Captions::tab(QTabWidget* tabs, int index, const char* english) {
  set(tabs, "tab" + std::to_string(index), english,
      [tabs, index](const QString& t) { tabs->setTabText(index, t); });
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

void Captions::markItemsTranslated(QObject* owner) {
  owner->setProperty(kItemsProperty, true);
}

bool Captions::itemsTranslated(const QObject* owner) {
  return owner->property(kItemsProperty).toBool();
}

void Captions::forgetDead() {
  bindings_.erase(
      std::remove_if(bindings_.begin(), bindings_.end(), [](const Binding& b) { return b.owner.isNull(); }),
      bindings_.end());
  liveAfterPurge_ = bindings_.size();
}

void Captions::retranslate() {
  // Bindings whose owner was destroyed are dropped first. The loop also skips owners destroyed
  // while it runs.
  forgetDead();
  // A binding's apply may bind further texts (a caption that rebuilds a part of its window), which
  // would move the vector under the loop.
  const std::vector<Binding> bindings = bindings_;
  for (const Binding& b : bindings)
    if (!b.owner.isNull()) b.apply(caption(b.owner.data(), b.slot, b.english));
}

}  // namespace busprobe
