/*
 * A dialog edits the trigger's settings and shows its start and stop states. The two condition
 * tabs each hold an event checklist, an OR/AND choice and a reaction checklist; the options tab
 * holds the pattern lines, the missing-message line and its interval. Checklists map to bit masks,
 * with item i standing for bit i. loadFromSettings fills the widgets from the settings and the
 * trigger's AND flags, and apply writes them back and reconfigures the trigger. Both need the tabs
 * built first, since building them sets the member pointers.
 */
#include "gui/trigger_window.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {

// The longest pattern a line edit accepts, in characters.
constexpr int kPatternChars = 80;

// Items are checkable but not selectable, since their flags leave out ItemIsSelectable, and they
// start unchecked. The list is parented to its group box.
QListWidget* MakeCheckList(Captions& captions, const char* const* texts, size_t count, const QString& name,
                           QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  for (size_t i = 0; i < count; ++i) {
    auto* item = new QListWidgetItem(list);
    captions.item(item, texts[i]);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // The texts are whole sentences that grow in other languages: the list (and with it the window)
  // is as wide as its longest text, whatever language it is in now.
  const auto fit = [list] { list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 4); };
  // dataChanged also comes with each check toggle, which merely recomputes the same width.
  QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list, fit);
  fit();
  return list;
}

const char* StateText(bool state) {
  return state ? "TRUE" : "false";
}

}  // namespace

// Bit i is set when item i is checked; for example, items 0 and 2 checked give 5.
int CheckedBits(const QListWidget* list) {
  int bits = 0;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) bits |= 1 << i;
  return bits;
}

// Bits above the list's item count are ignored here; apply keeps them in the settings.
void SetCheckedBits(QListWidget* list, int bits) {
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setCheckState((bits >> i) & 1 ? Qt::Checked : Qt::Unchecked);
}

// The state buttons get their texts from refreshStates, not here.
TriggerWindow::TriggerWindow(Trigger& trigger, TriggerSettings& settings, Captions& captions, QWidget* parent)
    : QDialog(parent),
      trigger_(trigger),
      settings_(settings),
      captions_(captions),
      enable_(captions.text(new QCheckBox(this), "trigger module enabled")),
      startState_(new QPushButton(this)),
      stopState_(new QPushButton(this)),
      tabs_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("TriggerW"));
  captions_.title(this, "Trigger settings");
  enable_->setObjectName(QStringLiteral("CHK_EnableModule"));
  startState_->setObjectName(QStringLiteral("Btn_StartCondition"));
  stopState_->setObjectName(QStringLiteral("Btn_StopCondition"));
  tabs_->setObjectName(QStringLiteral("PageControl"));
  tabs_->addTab(buildConditionTab(true), QString());
  tabs_->addTab(buildConditionTab(false), QString());
  tabs_->addTab(buildOptionsTab(), QString());
  // captions_.tab names tabs by index, so the order they are added above must match kStartTab,
  // kStopTab and kOptionsTab.
  captions_.tab(tabs_, kStartTab, "START");
  captions_.tab(tabs_, kStopTab, "STOP");
  captions_.tab(tabs_, kOptionsTab, "OPTIONS");

  auto* states = new QHBoxLayout;
  states->addWidget(enable_);
  states->addStretch(1);
  states->addWidget(captions_.text(new QLabel(this), "Start condition :"));
  states->addWidget(startState_);
  states->addWidget(captions_.text(new QLabel(this), "Stop condition :"));
  states->addWidget(stopState_);
  connect(startState_, &QPushButton::clicked, this, [this] { toggleCondition(true); });
  connect(stopState_, &QPushButton::clicked, this, [this] { toggleCondition(false); });

  auto* buttons = new QDialogButtonBox(this);
  okButton_ = buttons->addButton(QDialogButtonBox::Ok);
  cancelButton_ = buttons->addButton(QDialogButtonBox::Cancel);
  applyButton_ = buttons->addButton(QDialogButtonBox::Apply);
  helpButton_ = buttons->addButton(QDialogButtonBox::Help);
  captions_.text(okButton_, "OK");
  captions_.text(cancelButton_, "Cancel");
  captions_.text(applyButton_, "Apply");
  captions_.text(helpButton_, "Help");
  okButton_->setObjectName(QStringLiteral("Btn_OK"));
  cancelButton_->setObjectName(QStringLiteral("Btn_Cancel"));
  applyButton_->setObjectName(QStringLiteral("Btn_Apply"));
  helpButton_->setObjectName(QStringLiteral("Btn_Help"));
  // OK applies first and then closes. Cancel only closes, so anything already sent with Apply
  // stays in the settings and the trigger.
  connect(okButton_, &QPushButton::clicked, this, [this] {
    apply();
    accept();
  });
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(applyButton_, &QPushButton::clicked, this, &TriggerWindow::apply);
  connect(helpButton_, &QPushButton::clicked, this, &TriggerWindow::helpRequested);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(states);
  layout->addWidget(tabs_, 1);
  layout->addWidget(buttons);

  // This must come after the tabs are built, because loading writes into the lists and edits they
  // created.
  loadFromSettings();
  refreshStates();
}

QWidget* TriggerWindow::buildConditionTab(bool start) {
  auto* page = new QWidget;
  page->setObjectName(start ? QStringLiteral("TS_Start") : QStringLiteral("TS_Stop"));
  auto* events = new QGroupBox(page);
  captions_.property(events, "title", start ? "Events to START..." : "Events to STOP...");
  QListWidget* eventList =
      MakeCheckList(captions_, Trigger::kEventTexts.data(), Trigger::kEventTexts.size(),
                    start ? QStringLiteral("LB_StartEvents") : QStringLiteral("LB_StopEvents"), events);
  // The group is parented to the dialog, not the page. Id 0 is OR and id 1 is AND;
  // loadFromSettings and apply use those ids.
  auto* combination = new QButtonGroup(this);
  auto* orButton = captions_.text(new QRadioButton(events), "OR (any of the selected events)");
  auto* andButton = captions_.text(new QRadioButton(events), "AND (all selected events)");
  orButton->setObjectName(start ? QStringLiteral("RB_StartOr") : QStringLiteral("RB_StopOr"));
  andButton->setObjectName(start ? QStringLiteral("RB_StartAnd") : QStringLiteral("RB_StopAnd"));
  combination->addButton(orButton, 0);
  combination->addButton(andButton, 1);
  auto* combinationRow = new QHBoxLayout;
  combinationRow->addWidget(orButton);
  combinationRow->addWidget(andButton);
  combinationRow->addStretch(1);
  auto* eventLayout = new QVBoxLayout(events);
  eventLayout->addWidget(eventList, 1);
  eventLayout->addLayout(combinationRow);

  auto* actions = new QGroupBox(page);
  captions_.property(actions, "title", start ? "Reactions when STARTING ..." : "Reactions when STOPPING ...");
  QListWidget* actionList =
      MakeCheckList(captions_, Trigger::kActionTexts.data(), Trigger::kActionTexts.size(),
                    start ? QStringLiteral("LB_StartActions") : QStringLiteral("LB_StopActions"), actions);
  auto* actionLayout = new QVBoxLayout(actions);
  actionLayout->addWidget(actionList);
  // Four reactions: the list needs no more room than that.
  actionList->setMaximumHeight(actionList->sizeHintForRow(0) * 5 + 2 * actionList->frameWidth());

  auto* layout = new QVBoxLayout(page);
  // The events box gets three parts of the spare height and the reactions one.
  layout->addWidget(events, 3);
  layout->addWidget(actions, 1);

  // loadFromSettings and apply reach the lists only through these members.
  if (start) {
    startEvents_ = eventList;
    startActions_ = actionList;
    startCombination_ = combination;
  } else {
    stopEvents_ = eventList;
    stopActions_ = actionList;
    stopCombination_ = combination;
  }
  return page;
}

QWidget* TriggerWindow::buildOptionsTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Options"));
  auto* form = new QFormLayout(page);
  // The field header uses the same fixed-pitch font as the edits below, so typed fields line up
  // under its columns.
  auto* columns = captions_.text(new QLabel(page), "CANid R L d0 d1 d2 d3 d4 d5 d6 d7");
  QFont fixed = columns->font();
  fixed.setStyleHint(QFont::Monospace);
  fixed.setFamily(QStringLiteral("Monospace"));
  columns->setFont(fixed);
  form->addRow(QString(), columns);
  for (size_t i = 0; i < special_.size(); ++i) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("Ed_SpecialMessage%1").arg(i));
    edit->setMaxLength(kPatternChars);
    edit->setFont(fixed);
    special_[i] = edit;
    auto* label = new QLabel(page);
    const int number = static_cast<int>(i) + 1;
    // The callback runs with each caption text, so the row number is inserted again after a
    // language change.
    captions_.set(label, "text", "Special CAN message #%1 :", [label, number](const QString& t) {
      label->setText(t.arg(number));
    });
    form->addRow(label, edit);
  }
  missing_ = new QLineEdit(page);
  missing_->setObjectName(QStringLiteral("Ed_MissingMessage"));
  missing_->setMaxLength(kPatternChars);
  missing_->setFont(fixed);
  form->addRow(captions_.text(new QLabel(page), "Missing CAN message :"), missing_);
  timeout_ = new QSpinBox(page);
  timeout_->setObjectName(QStringLiteral("Ed_MissingTimeout"));
  // Up to 3,600,000 ms, which is one hour.
  timeout_->setRange(0, 3600000);
  form->addRow(captions_.text(new QLabel(page), "interval/ms :"), timeout_);
  return page;
}

void TriggerWindow::loadFromSettings() {
  enable_->setChecked(settings_.enableModule);
  SetCheckedBits(startEvents_, settings_.startEvents);
  SetCheckedBits(stopEvents_, settings_.stopEvents);
  SetCheckedBits(startActions_, settings_.startActions);
  SetCheckedBits(stopActions_, settings_.stopActions);
  // The OR/AND choice is read from the trigger itself, not from the settings.
  startCombination_->button(trigger_.startUsesAnd() ? 1 : 0)->setChecked(true);
  stopCombination_->button(trigger_.stopUsesAnd() ? 1 : 0)->setChecked(true);
  for (size_t i = 0; i < special_.size(); ++i)
    special_[i]->setText(CoreTextToQt(settings_.specialMessage[i]));
  missing_->setText(CoreTextToQt(settings_.missingMessage));
  timeout_->setValue(settings_.missingMessageTimeoutMs);
}

void TriggerWindow::apply() {
  settings_.enableModule = enable_->isChecked();
  // Bits the window does not show (a newer configuration) are kept as they were.
  const int shownEvents = (1 << startEvents_->count()) - 1;
  const int shownActions = (1 << startActions_->count()) - 1;
  settings_.startEvents = (settings_.startEvents & ~shownEvents) | CheckedBits(startEvents_);
  settings_.stopEvents = (settings_.stopEvents & ~shownEvents) | CheckedBits(stopEvents_);
  settings_.startActions = (settings_.startActions & ~shownActions) | CheckedBits(startActions_);
  settings_.stopActions = (settings_.stopActions & ~shownActions) | CheckedBits(stopActions_);
  for (size_t i = 0; i < special_.size(); ++i)
    settings_.specialMessage[i] = special_[i]->text().toStdString();
  settings_.missingMessage = missing_->text().toStdString();
  settings_.missingMessageTimeoutMs = timeout_->value();
  // The AND flags are not part of the settings; they are set on the trigger after configure.
  trigger_.configure(settings_);
  trigger_.setStartUsesAnd(startCombination_->checkedId() == 1);
  trigger_.setStopUsesAnd(stopCombination_->checkedId() == 1);
}

void TriggerWindow::refreshStates() {
  captions_.text(startState_, StateText(trigger_.startState()));
  captions_.text(stopState_, StateText(trigger_.stopState()));
}

void TriggerWindow::toggleCondition(bool start) {
  // Brings the matching tab forward so the user sees which condition was toggled.
  tabs_->setCurrentIndex(start ? kStartTab : kStopTab);
  if (start)
    trigger_.toggleStartCondition();
  else
    trigger_.toggleStopCondition();
  refreshStates();
}

// The trigger's states can change while the dialog is hidden, so they are read again on each show.
void TriggerWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  refreshStates();
}

}  // namespace busprobe
