/*
 * Builds a tabbed settings dialog over MainSettings and MainWindowSettings: the constructor
 * creates one page per entry of kTabs, then loadFromSettings copies every stored value into the
 * widgets. The stored structures stay untouched until OK, where accept calls applyToSettings to
 * write the widgets back and then emits applied. Many helpers exist so that a value the widgets
 * cannot show survives opening the window and pressing OK. Examples are an out-of-range spin
 * value, an unlisted combo index or rate, an unknown audio device and extra bit flags. Every
 * visible text is registered with Captions rather than set directly, so it can be replaced later.
 */
#include "gui/settings_window.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

#include "base/number_lex.h"
#include "gui/gui_user_interface.h"

namespace busprobe {

namespace {

// Longest CAN message name kept by applyToSettings; a 20-character entry is stored as its first 15
// characters.
constexpr int kNameChars = 15;

// Every std::string read from the settings enters the widgets through this conversion, and FromQt
// writes edits back.
QString ToQt(const std::string& text) {
  return CoreTextToQt(text);
}

// toStdString yields UTF-8 bytes.
std::string FromQt(const QString& text) {
  return text.toStdString();
}

// Windows colour values are 0x00BBGGRR.
QColor FromWindowsColour(int value) {
  // Example: 0x00336699 gives red 0x99, green 0x66, blue 0x33; the top byte is ignored.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Inverse of FromWindowsColour, with alpha dropped; red 255, green 0, blue 16 gives 0x001000FF.
int ToWindowsColour(const QColor& colour) {
  return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

// Ten characters fit an optional two-character 0x prefix plus eight hex digits. An empty field is
// what IdWordToText shows for -1, so the placeholder marks that state.
QLineEdit* MakeIdEdit(Captions& captions, const QString& name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(10);
  captions.property(edit, "placeholderText", "unused");
  // Only what IdWordFromText understands can be typed, so OK never has to refuse a value.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(0[xX])?[0-9A-Fa-f]{0,8}")), edit));
  return edit;
}

// The caption goes through Captions; the object name is set separately, so widgets can be found by
// name.
QCheckBox* MakeCheck(Captions& captions, const char* text, const QString& name, QWidget* parent) {
  auto* box = captions.text(new QCheckBox(parent), text);
  box->setObjectName(name);
  return box;
}

// The title is registered as a Captions property so it follows later text changes like every other
// caption.
QGroupBox* MakeGroup(Captions& captions, const char* title, QWidget* parent) {
  auto* box = new QGroupBox(parent);
  captions.property(box, "title", title);
  return box;
}

// A combo box whose items are fixed texts.
QComboBox* MakeCaptionCombo(Captions& captions, std::initializer_list<const char*> items, const QString& name,
                            QWidget* parent) {
  // Each item is inserted empty and its text is supplied through a setter registered under the key
  // "item<n>". The index is captured by value, so each setter writes only its own row, and the
  // item already exists whenever the setter runs.
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  int index = 0;
  for (const char* item : items) {
    combo->addItem(QString());
    captions.set(combo, "item" + std::to_string(index), item,
                 [combo, index](const QString& t) { combo->setItemText(index, t); });
    ++index;
  }
  return combo;
}

// Items here are plain data texts that are not translated: font families, or nothing at all for
// the rate lists that SelectRate fills later.
QComboBox* MakeCombo(const QStringList& items, const QString& name, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->addItems(items);
  return combo;
}

// The caller chooses the length limit: 255 for most paths and 511 for the browser field.
QLineEdit* MakeEdit(const QString& name, int maxLength, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  return edit;
}

// Fills a rate list and selects `value`; a value that is not one of the offered ones (edited into
// the file by hand) is added, so that opening the window and pressing OK never changes it.
template <size_t N>
void SelectRate(QComboBox* combo, const std::array<int, N>& rates, int value) {
  // Clearing first lets loading run again without duplicating entries. Each item carries its rate
  // as data, and findData searches that data. For instance, with rates 125, 250, 500 and a stored
  // 333, the list becomes 125, 250, 500, 333 and index 3 is selected.
  combo->clear();
  for (int rate : rates) combo->addItem(QString::number(rate), rate);
  int index = combo->findData(value);
  if (index < 0) {
    combo->addItem(QString::number(value), value);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

// Index of a combo whose items stand for 0..n-1; other stored values are kept as an extra item.
void SelectIndexValue(QComboBox* combo, int value) {
  // fixedItems comes from MakeIndexCombo; a combo without that property reads as 0, so every value
  // would become an extra item. Extra items from an earlier load are removed first. Example: three
  // fixed items and a stored 7 add a fourth item "(7)" carrying 7 as data; a stored -1 likewise
  // becomes "(-1)".
  const int fixed = combo->property("fixedItems").toInt();
  while (combo->count() > fixed) combo->removeItem(combo->count() - 1);
  if (value >= 0 && value < fixed) {
    combo->setCurrentIndex(value);
    return;
  }
  combo->addItem(QStringLiteral("(%1)").arg(value), value);
  combo->setCurrentIndex(combo->count() - 1);
}

// Inverse of SelectIndexValue: a fixed item returns its own index, and the extra item returns the
// value it carries. So "(7)" gives back 7 unchanged.
int IndexValue(const QComboBox* combo) {
  const int fixed = combo->property("fixedItems").toInt();
  const int index = combo->currentIndex();
  return index < fixed ? index : combo->currentData().toInt();
}

// QSpinBox::setValue clamps into this range, which KeepUnlessChanged relies on.
QSpinBox* MakeSpin(const QString& name, int minimum, int maximum, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(minimum, maximum);
  return spin;
}

// A stored value the box cannot show (edited into the file by hand) is kept while the box still
// shows what loading made of it: opening the window and pressing OK changes nothing.
void KeepUnlessChanged(int& stored, const QSpinBox* spin) {
  // The comparison is with the clamped value that setValue showed at load. Example: a stored 200
  // in a 1..127 box is shown as 127. While the box still reads 127, the stored 200 is kept; if the
  // user sets 50, then 50 is written.
  if (spin->value() != std::clamp(stored, spin->minimum(), spin->maximum())) stored = spin->value();
}

void KeepUnlessChanged(int& stored, const QCheckBox* box) {
  // Any nonzero stored value counts as checked, so a stored 5 stays 5 while the box stays checked.
  // Only a toggle writes 0 or 1.
  if (box->isChecked() != (stored != 0)) stored = box->isChecked() ? 1 : 0;
}

// The fixed item count must be recorded before SelectIndexValue or IndexValue touches this combo,
// since both read it to tell real options from a kept extra value.
QComboBox* MakeIndexCombo(Captions& captions, std::initializer_list<const char*> items, const QString& name,
                          QWidget* parent) {
  QComboBox* combo = MakeCaptionCombo(captions, items, name, parent);
  combo->setProperty("fixedItems", static_cast<int>(items.size()));
  return combo;
}

}  // namespace

// -1 means unused and shows as an empty field. Other values show as upper-case hex of their 32-bit
// pattern without prefix: 0x18FF00FE gives "18FF00FE", and -2 gives "FFFFFFFE".
QString IdWordToText(int value) {
  if (value == -1) return QString();
  return QString::number(static_cast<uint32_t>(value), 16).toUpper();
}

int IdWordFromText(const QString& text) {
  // The byte array must outlive the view built on it; both are locals of this call.
  const QByteArray bytes = text.trimmed().toUtf8();
  std::string_view digits(bytes.constData(), static_cast<size_t>(bytes.size()));
  // Removes a leading hex prefix, by the length HexPrefixLength reports, before the lenient part
  // below.
  digits.remove_prefix(HexPrefixLength(digits, false));
  // Behind the prefix the field also takes blanks, a '+' and a second prefix, as it always has.
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!digits.empty() && blank(digits.front())) digits.remove_prefix(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  digits.remove_prefix(HexPrefixLength(digits, false));
  uint64_t value = 0;
  // Base 16 with an upper limit of 0xFFFFFFFF. A parse failure or overflow gives -1, the same
  // value as unused.
  if (!ParseUnsignedToken(digits, 16, kAnyDigitCount, 0xFFFFFFFFu, value)) return -1;
  // Going through uint32_t wraps large values to negatives: "80000000" becomes -2147483648, and
  // "FFFFFFFF" becomes -1, which reads back as unused.
  return static_cast<int>(static_cast<uint32_t>(value));
}

// Only references to the settings are kept; nothing is written to them until accept. The widgets
// must all exist before loadFromSettings fills them, so building comes first.
SettingsWindow::SettingsWindow(MainSettings& settings, MainWindowSettings& windowSettings, Captions& captions,
                               QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      windowSettings_(windowSettings),
      captions_(captions),
      tabs_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("SettingsW"));
  captions_.title(this, "Busprobe Settings");
  tabs_->setObjectName(QStringLiteral("PageControl"));
  // Member function pointers in tab order. The order must match kTabs, because kTabs[i] becomes
  // the caption of page i and showTab looks captions up there. The static_assert makes a new tab
  // need entries in both places.
  QWidget* (SettingsWindow::*const builders[])() = {
      &SettingsWindow::buildCanTab,     &SettingsWindow::buildDisplayTab, &SettingsWindow::buildLoggingTab,
      &SettingsWindow::buildOptionsTab, &SettingsWindow::buildSdoTab,     &SettingsWindow::buildDirectoriesTab,
      &SettingsWindow::buildSignalsTab};
  static_assert(std::size(builders) == kTabs.size());
  for (size_t i = 0; i < kTabs.size(); ++i) {
    // The tab text starts empty; Captions fills it from kTabs[i].
    tabs_->addTab((this->*builders[i])(), QString());
    captions_.tab(tabs_, static_cast<int>(i), kTabs[i]);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  captions_.text(buttons->button(QDialogButtonBox::Ok), "OK");
  captions_.text(buttons->button(QDialogButtonBox::Cancel), "Cancel");
  // Object names let the buttons be found by name, independent of their translated captions.
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Btn_OK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Btn_Cancel"));
  // accepted is routed to the overridden accept, so OK writes the settings back. Cancel only
  // closes the dialog.
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsWindow::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsWindow::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addWidget(buttons);
  // Must come after all builders, since it writes into the widgets they created.
  loadFromSettings();
}

QWidget* SettingsWindow::buildCanTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Can"));
  auto* grid = new QGridLayout;
  // One grid row per bus, with columns label, bit rate, FD switch, data rate and unit.
  for (int bus = 0; bus < 2; ++bus) {
    const size_t b = static_cast<size_t>(bus);
    auto* rateLabel = new QLabel(page);
    captions_.set(rateLabel, "text", "CAN%1 bit rate (kbit/s) :",
                  [rateLabel, bus](const QString& t) { rateLabel->setText(t.arg(bus + 1)); });
    grid->addWidget(rateLabel, bus, 0);
    // Created empty; SelectRate fills it with kBitRates when settings are loaded.
    bitRate_[b] = MakeCombo({}, QStringLiteral("CB_BitRate%1").arg(bus + 1), page);
    grid->addWidget(bitRate_[b], bus, 1);
    fdEnabled_[b] = MakeCheck(captions_, "CAN FD :", QStringLiteral("CHK_CanFd%1").arg(bus + 1), page);
    grid->addWidget(fdEnabled_[b], bus, 2);
    dataRate_[b] = MakeCombo({}, QStringLiteral("CB_DataRate%1").arg(bus + 1), page);
    grid->addWidget(dataRate_[b], bus, 3);
    grid->addWidget(captions_.text(new QLabel(page), "kbit/s (data phase)"), bus, 4);
    // Keeps the data-rate list usable only while FD is on. toggled fires only on a real change, so
    // loadFromSettings also sets the enabled state directly.
    connect(fdEnabled_[b], &QCheckBox::toggled, dataRate_[b], &QWidget::setEnabled);
  }
  // The stretch in the unused sixth column keeps the five real columns packed to the left.
  grid->setColumnStretch(5, 1);

  auto* tableBox = MakeGroup(captions_, "CAN message table (required to play certain Vector ASCII logfiles)", page);
  // The row count is fixed by the size of settings_.canMessages; column 0 holds the name and
  // column 1 the ID in hex.
  messageTable_ = new QTableWidget(static_cast<int>(settings_.canMessages.size()), 2, tableBox);
  messageTable_->setObjectName(QStringLiteral("SG_CanMessages"));
  captions_.headers(messageTable_, {"Name", "CAN-ID (hex)"});
  messageTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  messageTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  // The ID column is as wide as its header text plus 40 pixels, and the name column takes the
  // rest.
  messageTable_->setColumnWidth(
      1, messageTable_->fontMetrics().horizontalAdvance(QStringLiteral("CAN-ID (hex)")) + 40);
  // Rows are numbered like the configuration keys Name0 .. Name31.
  QStringList rowNames;
  for (size_t i = 0; i < settings_.canMessages.size(); ++i) rowNames << QString::number(i);
  messageTable_->setVerticalHeaderLabels(rowNames);
  // The row height follows the font: text height plus 6 pixels.
  messageTable_->verticalHeader()->setDefaultSectionSize(messageTable_->fontMetrics().height() + 6);
  auto* tableLayout = new QVBoxLayout(tableBox);
  tableLayout->addWidget(messageTable_);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  layout->addWidget(tableBox, 1);
  return page;
}

QWidget* SettingsWindow::buildDisplayTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Display"));
  auto* form = new QFormLayout;
  // Index combos keep a stored value outside the offered options as an extra item instead of
  // losing it.
  timeStampDisplay_ =
      MakeIndexCombo(captions_, {"off", "absolute", "relative"},
                     QStringLiteral("CB_TimeStampDisplay"), page);
  form->addRow(captions_.text(new QLabel, "Time stamps :"), timeStampDisplay_);
  timeStampFormat_ =
      MakeIndexCombo(captions_, {"default", "Milliseconds", "HH:MM:SS"},
                     QStringLiteral("CB_TimeStampFormat"), page);
  form->addRow(captions_.text(new QLabel, "Time stamp format :"), timeStampFormat_);
  timeRelMax_ = new QSpinBox(page);
  timeRelMax_->setObjectName(QStringLiteral("Ed_TimeRelMax"));
  timeRelMax_->setRange(0, 100000000);
  form->addRow(captions_.text(new QLabel, "largest relative time shown (ms) :"), timeRelMax_);
  maxWindowLines_ = new QSpinBox(page);
  maxWindowLines_->setObjectName(QStringLiteral("Ed_MaxWindowLines"));
  maxWindowLines_->setRange(20, 10000);
  form->addRow(captions_.text(new QLabel, "max. lines in history lists :"), maxWindowLines_);
  // A plain caption combo: loading and applying map its two rows to and from the stored value 10
  // themselves.
  idDisplay_ = MakeCaptionCombo(captions_, {"hexadecimal", "decimal"},
                         QStringLiteral("CB_CanIdDisplay"), page);
  form->addRow(captions_.text(new QLabel, "CAN identifiers :"), idDisplay_);
  rxListType_ = MakeIndexCombo(captions_, {"history", "sorted"},
                               QStringLiteral("CB_RxListType"), page);
  form->addRow(captions_.text(new QLabel, "RX list :"), rxListType_);
  txListType_ = MakeIndexCombo(captions_, {"history", "sorted"},
                               QStringLiteral("CB_TxListType"), page);
  form->addRow(captions_.text(new QLabel, "TX list :"), txListType_);

  auto* idRow = new QHBoxLayout;
  // One hex ID field per entry of idAsText_, numbered from 0 in its object name.
  for (size_t i = 0; i < idAsText_.size(); ++i) {
    idAsText_[i] = MakeIdEdit(captions_, QStringLiteral("Ed_ShowIDAsText%1").arg(i), page);
    idRow->addWidget(idAsText_[i]);
  }
  form->addRow(captions_.text(new QLabel, "show data as text for IDs (hex) :"), idRow);

  auto* fontRow = new QHBoxLayout;
  // The list holds the installed font families. Editing is enabled so setCurrentText can still
  // show a stored name that is not installed.
  fontName_ = MakeCombo(QFontDatabase::families(), QStringLiteral("CB_FontName"), page);
  fontName_->setEditable(true);
  fontSize_ = new QSpinBox(page);
  fontSize_->setObjectName(QStringLiteral("Ed_FontSize"));
  fontSize_->setRange(4, 72);
  fontBold_ = MakeCheck(captions_, "bold", QStringLiteral("CHK_FontBold"), page);
  fontItalic_ = MakeCheck(captions_, "italic", QStringLiteral("CHK_FontItalic"), page);
  fontRow->addWidget(fontName_, 1);
  fontRow->addWidget(fontSize_);
  fontRow->addWidget(fontBold_);
  fontRow->addWidget(fontItalic_);
  form->addRow(captions_.text(new QLabel, "Font of RX/TX windows :"), fontRow);

  auto* colourRow = new QHBoxLayout;
  const char* const colourNames[] = {"RX background", "TX background", "Command background"};
  const QString colourObjects[] = {QStringLiteral("Btn_RxColour"), QStringLiteral("Btn_TxColour"),
                                   QStringLiteral("Btn_CmdColour")};
  // The button at position i is the one refreshColourButton repaints for colour index i. This
  // order must therefore agree with kRxColour, kTxColour and kCmdColour, which is also the index
  // chooseColour receives.
  for (int i = 0; i < 3; ++i) {
    auto* button = captions_.text(new QPushButton(page), colourNames[i]);
    button->setObjectName(colourObjects[i]);
    connect(button, &QPushButton::clicked, this, [this, i] { chooseColour(i); });
    colourButtons_[static_cast<size_t>(i)] = button;
    colourRow->addWidget(button);
  }
  form->addRow(captions_.text(new QLabel, "Colours :"), colourRow);

  // The six display switches go in a two-column grid of three rows.
  auto* checks = new QGridLayout;
  showBusNr_ = MakeCheck(captions_, "show bus number", QStringLiteral("CHK_ShowBusNr"), page);
  showDlc_ = MakeCheck(captions_, "show DLC", QStringLiteral("CHK_ShowDLC"), page);
  markFd_ = MakeCheck(captions_, "show FDF,BRS,ESI", QStringLiteral("CHK_MarkFDFrames"), page);
  showComments_ =
      MakeCheck(captions_, "add comments in RX-window", QStringLiteral("CHK_ShowComments"), page);
  mark29Bit_ =
      MakeCheck(captions_, "mark 29-bit IDs (.x / .s)", QStringLiteral("CHK_Mark29BitIDs"), page);
  combined_ = MakeCheck(captions_, "Combined RX+TX window", QStringLiteral("CHK_RxTxCombined"), page);
  checks->addWidget(showBusNr_, 0, 0);
  checks->addWidget(showDlc_, 0, 1);
  checks->addWidget(markFd_, 1, 0);
  checks->addWidget(mark29Bit_, 1, 1);
  checks->addWidget(showComments_, 2, 0);
  checks->addWidget(combined_, 2, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addLayout(checks);
  layout->addStretch(1);
  return page;
}

QWidget* SettingsWindow::buildLoggingTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Logging"));
  auto* recorder = MakeGroup(captions_, "Logger", page);
  auto* recorderLayout = new QFormLayout(recorder);
  logRx_ = MakeCheck(captions_, "log received messages", QStringLiteral("CHK_LogRxMsgs"), recorder);
  logTx_ = MakeCheck(captions_, "log transmitted messages", QStringLiteral("CHK_LogTxMsgs"), recorder);
  logOthers_ = MakeCheck(captions_, "log other events (transmit errors)",
                         QStringLiteral("CHK_LogOthers"), recorder);
  markRxTx_ = MakeCheck(captions_, "mark transmitted frames with ;[T]", QStringLiteral("CHK_MarkRxTx"),
                        recorder);
  recorderLayout->addRow(logRx_);
  recorderLayout->addRow(logTx_);
  recorderLayout->addRow(logOthers_);
  recorderLayout->addRow(markRxTx_);
  // The path is limited to 255 characters, and stored text is copied back unchanged on OK.
  recordFile_ = MakeEdit(QStringLiteral("Ed_RecordFile"), 255, recorder);
  recorderLayout->addRow(captions_.text(new QLabel, "Record file :"), recordFile_);

  auto* player = MakeGroup(captions_, "Logfile Player", page);
  auto* playerLayout = new QFormLayout(player);
  playedFile_ = MakeEdit(QStringLiteral("Ed_PlayedFile"), 255, player);
  playerLayout->addRow(captions_.text(new QLabel, "Played file :"), playedFile_);
  minTxDelay_ = new QSpinBox(player);
  minTxDelay_->setObjectName(QStringLiteral("Ed_MinTxDelay"));
  minTxDelay_->setRange(0, 100000);
  playerLayout->addRow(captions_.text(new QLabel, "min. TX delay (ms) :"), minTxDelay_);
  auto* excludeGrid = new QGridLayout;
  // Four ID fields per row: field i goes to row i / 4 and column i % 4, so field 5 lands in row 1,
  // column 1.
  for (size_t i = 0; i < excludeId_.size(); ++i) {
    excludeId_[i] = MakeIdEdit(captions_, QStringLiteral("Ed_ExcludeTxId%1").arg(i), player);
    excludeGrid->addWidget(excludeId_[i], static_cast<int>(i / 4), static_cast<int>(i % 4));
  }
  playerLayout->addRow(captions_.text(new QLabel, "don't send these IDs (hex) :"), excludeGrid);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(recorder);
  layout->addWidget(player);
  layout->addStretch(1);
  return page;
}

QWidget* SettingsWindow::buildOptionsTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Options"));
  auto* form = new QFormLayout(page);
  txDelay_ = new QDoubleSpinBox(page);
  txDelay_->setObjectName(QStringLiteral("Ed_TxDelay"));
  // One decimal place, so delays can be given in tenths of a millisecond.
  txDelay_->setRange(0.0, 1000000.0);
  txDelay_->setDecimals(1);
  form->addRow(captions_.text(new QLabel, "min. delay between two transmissions of a script (ms) :"), txDelay_);
  saveVars_ = MakeCheck(captions_, "save VAR values between sessions",
                        QStringLiteral("CHK_SaveVarValues"), page);
  form->addRow(saveVars_);
  languageTest_ =
      MakeCheck(captions_, "Language test mode", QStringLiteral("CHK_LanguageTestMode"), page);
  form->addRow(languageTest_);
  // clicked fires only on user action, not on setChecked, so loading the stored state does not
  // trigger the slot.
  connect(languageTest_, &QCheckBox::clicked, this, &SettingsWindow::languageTestModeClicked);
  showErrorFrames_ = MakeCheck(captions_, "Show error frames ( with suitable CAN-driver )",
                               QStringLiteral("CHK_ShowErrorFrames"), page);
  form->addRow(showErrorFrames_);
  // Four fixed options whose positions 0..3 are the stored protocol numbers; any other stored
  // number is kept as an extra item.
  highLevelProtocol_ = MakeIndexCombo(captions_, {"unknown (try to guess)", "CANopen",
                                       "J1939", "imported DBC"},
                                      QStringLiteral("CB_HighLevelProtocol"), page);
  form->addRow(captions_.text(new QLabel, "High level protocol :"), highLevelProtocol_);
  return page;
}

QWidget* SettingsWindow::buildSdoTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Sdo"));
  // Timeouts are milliseconds but count in 100 ms ticks; the range still takes any value a file
  // may hold, so that OK never changes one the user did not touch.
  constexpr int kMaxTimeoutMs = 3600000;

  auto* client = MakeGroup(captions_, "SDO Client", page);
  auto* clientForm = new QFormLayout(client);
  clientEnable_ =
      MakeCheck(captions_, "SDO Client active", QStringLiteral("CHK_SdoClientEnable"), client);
  clientForm->addRow(clientEnable_);
  // Node IDs are limited to 1..127; a stored value outside is clamped for display but kept on OK
  // unless changed.
  clientNodeId_ = MakeSpin(QStringLiteral("Ed_SdoClientNodeID"), 1, 127, client);
  clientForm->addRow(captions_.text(new QLabel, "Node-ID of the remote node (server) :"), clientNodeId_);
  // A wide range, so most stored timeouts show as they are.
  clientTimeout_ = MakeSpin(QStringLiteral("Ed_SdoClientTimeout"), 0, kMaxTimeoutMs, client);
  captions_.property(clientTimeout_, "suffix", " ms");
  clientForm->addRow(captions_.text(new QLabel, "Client timeout :"), clientTimeout_);

  auto* server = MakeGroup(captions_, "SDO Server", page);
  auto* serverForm = new QFormLayout(server);
  serverEnable_ =
      MakeCheck(captions_, "SDO Server active", QStringLiteral("CHK_SdoServerEnable"), server);
  serverForm->addRow(serverEnable_);
  serverNodeId_ = MakeSpin(QStringLiteral("Ed_SdoServerNodeID"), 1, 127, server);
  serverForm->addRow(captions_.text(new QLabel, "Node-ID of the simulated node :"), serverNodeId_);
  auto* moreGrid = new QGridLayout;
  for (size_t i = 0; i < moreServerNodeIds_.size(); ++i) {
    // Numbered like the keys ServerNodeID2 .. ServerNodeID8; 0 leaves that server off.
    moreServerNodeIds_[i] = MakeSpin(QStringLiteral("Ed_SdoServerNodeID%1").arg(i + 2), 0, 127, server);
    // The special text replaces the number when the box is at its minimum of 0.
    captions_.property(moreServerNodeIds_[i], "specialValueText", "off");
    // Same four-per-row layout as the excluded TX IDs.
    moreGrid->addWidget(moreServerNodeIds_[i], static_cast<int>(i / 4), static_cast<int>(i % 4));
  }
  serverForm->addRow(captions_.text(new QLabel, "Node-IDs of further servers :"), moreGrid);
  serverTimeout_ = MakeSpin(QStringLiteral("Ed_SdoServerTimeout"), 0, kMaxTimeoutMs, server);
  captions_.property(serverTimeout_, "suffix", " ms");
  serverForm->addRow(captions_.text(new QLabel, "Server timeout :"), serverTimeout_);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(client);
  layout->addWidget(server);
  layout->addStretch(1);
  return page;
}

QWidget* SettingsWindow::buildDirectoriesTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Directories"));
  auto* form = new QFormLayout(page);
  dirPrograms_ = MakeEdit(QStringLiteral("Ed_DirPrograms"), 255, page);
  dirObjects_ = MakeEdit(QStringLiteral("Ed_DirObjects"), 255, page);
  dirHelpFile_ = MakeEdit(QStringLiteral("Ed_HelpFile"), 255, page);
  dirLogFiles_ = MakeEdit(QStringLiteral("Ed_LogFileDir"), 255, page);
  dirBrowser_ = MakeEdit(QStringLiteral("Ed_HtmlBrowser"), 511, page);
  dirMyOd_ = MakeEdit(QStringLiteral("Ed_MyObjectDictionary"), 255, page);
  dirHisOd_ = MakeEdit(QStringLiteral("Ed_HisObjectDictionary"), 255, page);
  form->addRow(captions_.text(new QLabel, "Command programs :"), dirPrograms_);
  form->addRow(captions_.text(new QLabel, "Object dictionaries :"), dirObjects_);
  form->addRow(captions_.text(new QLabel, "Help file :"), dirHelpFile_);
  form->addRow(captions_.text(new QLabel, "Log files :"), dirLogFiles_);
  form->addRow(captions_.text(new QLabel, "HTML browser :"), dirBrowser_);
  form->addRow(captions_.text(new QLabel, "Dictionary of the SDO server :"), dirMyOd_);
  form->addRow(captions_.text(new QLabel, "Dictionary for the SDO client :"), dirHisOd_);
  return page;
}

QWidget* SettingsWindow::buildSignalsTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Signals"));
  silence_ = MakeCheck(captions_, "disable all acoustic signals (-> silence )",
                       QStringLiteral("CHK_Silence"), page);
  auto* deviceBox = MakeGroup(captions_, "Acoustic signal output", page);
  auto* deviceLayout = new QVBoxLayout(deviceBox);
  // Owned by the dialog. Button ids 0..2 are the device numbers stored in audioOutputDevice.
  audioDevice_ = new QButtonGroup(this);
  const char* const devices[] = {"none (never produce audio output)",
                                 "internal PC-speaker (requires port access driver ! )",
                                 "Soundcard / MIDI Synthesizer"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = captions_.text(new QRadioButton(deviceBox), devices[i]);
    radio->setObjectName(QStringLiteral("RB_AudioOutput%1").arg(i));
    audioDevice_->addButton(radio, i);
    deviceLayout->addWidget(radio);
  }
  auto* test = captions_.text(new QPushButton(page), "Test");
  test->setObjectName(QStringLiteral("Btn_SoundTest"));
  // The test plays what the user has chosen on this tab, before OK.
  connect(test, &QPushButton::clicked, this,
          [this] { emit soundTestRequested(audioDevice_->checkedId(), !silence_->isChecked()); });

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(silence_);
  layout->addWidget(deviceBox);
  layout->addWidget(test, 0, Qt::AlignLeft);
  layout->addStretch(1);
  return page;
}

void SettingsWindow::loadFromSettings() {
  const MainSettings& s = settings_;
  // Both buses: FD counts as on only when flexDataRate is positive.
  for (size_t b = 0; b < 2; ++b) {
    SelectRate(bitRate_[b], kBitRates, s.bus[b].baudrate);
    const bool fd = s.bus[b].flexDataRate > 0;
    fdEnabled_[b]->setChecked(fd);
    // With FD off the data-rate list shows its first rate, so enabling FD starts from an offered
    // value instead of 0.
    SelectRate(dataRate_[b], kDataRates, fd ? s.bus[b].flexDataRate : kDataRates[0]);
    // Set directly because setChecked with an unchanged state emits no toggled signal.
    dataRate_[b]->setEnabled(fd);
  }
  for (size_t i = 0; i < s.canMessages.size(); ++i) {
    const int row = static_cast<int>(i);
    // The table takes ownership of each new item, replacing any item already in that cell.
    messageTable_->setItem(row, 0, new QTableWidgetItem(ToQt(s.canMessages[i].name)));
    messageTable_->setItem(row, 1, new QTableWidgetItem(IdWordToText(s.canMessages[i].canId)));
  }

  const CanDisplaySettings& d = s.display;
  SelectIndexValue(timeStampDisplay_, d.timeStampDisplay);
  SelectIndexValue(timeStampFormat_, d.timeStampFormat);
  timeRelMax_->setValue(d.timeRelMax);
  maxWindowLines_->setValue(d.maxWindowLines);
  // Only the value 10 selects decimal; every other stored value shows as hexadecimal.
  idDisplay_->setCurrentIndex(d.canIdDisplay == 10 ? 1 : 0);
  SelectIndexValue(rxListType_, d.rxListType);
  SelectIndexValue(txListType_, d.txListType);
  for (size_t i = 0; i < idAsText_.size(); ++i) idAsText_[i]->setText(IdWordToText(d.showIdAsText[i]));
  fontName_->setCurrentText(ToQt(d.fontName));
  fontSize_->setValue(d.fontSize);
  // fontStyle bit 0 is bold and bit 1 is italic; other bits are kept by applyToSettings.
  fontBold_->setChecked(d.fontStyle & 1);
  fontItalic_->setChecked(d.fontStyle & 2);
  // Stores the raw Windows colour and repaints the matching button.
  setColour(kRxColour, d.rxBackgndColor);
  setColour(kTxColour, d.txBackgndColor);
  setColour(kCmdColour, d.cmdBackgndColor);
  showBusNr_->setChecked(d.showBusNr);
  showDlc_->setChecked(d.showDlc);
  markFd_->setChecked(d.markFdFrames);
  showComments_->setChecked(d.showComments);
  mark29Bit_->setChecked(d.mark29BitIds);
  combined_->setChecked(d.rxTxCombined);

  const LoggingSettings& l = s.logging;
  logRx_->setChecked(l.logRxMsgs);
  logTx_->setChecked(l.logTxMsgs);
  logOthers_->setChecked(l.logOthers);
  markRxTx_->setChecked(l.markRxTx);
  recordFile_->setText(ToQt(l.recordFile));
  playedFile_->setText(ToQt(l.playedFile));
  minTxDelay_->setValue(s.player.minTxDelayMs);
  for (size_t i = 0; i < excludeId_.size(); ++i)
    excludeId_[i]->setText(IdWordToText(s.player.excludeTxId[i]));

  txDelay_->setValue(s.interp.txDelay);
  saveVars_->setChecked(s.interp.saveVarValues);
  languageTest_->setChecked(windowSettings_.languageTestMode);
  // Only bit 0 of displayOptions belongs to this box; applyToSettings keeps the other bits.
  showErrorFrames_->setChecked(d.displayOptions & 1);
  SelectIndexValue(highLevelProtocol_, d.highLevelProtocol);

  const SdoSettings& sdo = s.sdo;
  clientEnable_->setChecked(sdo.clientEnable != 0);
  // setValue clamps out-of-range values, and KeepUnlessChanged compares against that clamped view.
  clientNodeId_->setValue(sdo.clientNodeId);
  clientTimeout_->setValue(sdo.clientTimeoutMs);
  serverEnable_->setChecked(sdo.serverEnable != 0);
  serverNodeId_->setValue(sdo.serverNodeId);
  for (size_t i = 0; i < moreServerNodeIds_.size(); ++i)
    moreServerNodeIds_[i]->setValue(sdo.moreServerNodeIds[i]);
  serverTimeout_->setValue(sdo.serverTimeoutMs);

  const DirectorySettings& dir = s.dirs;
  dirPrograms_->setText(ToQt(dir.programs));
  dirObjects_->setText(ToQt(dir.objects));
  dirHelpFile_->setText(ToQt(dir.helpFile));
  dirLogFiles_->setText(ToQt(dir.logFileDir));
  dirBrowser_->setText(ToQt(dir.htmlBrowser));
  dirMyOd_->setText(ToQt(dir.myObjectDictionary));
  dirHisOd_->setText(ToQt(dir.hisObjectDictionary));

  silence_->setChecked(!s.interp.soundEnabled);
  // button returns null for an id not in the group, which is how an unknown device number is
  // detected.
  QAbstractButton* device = audioDevice_->button(s.audioOutputDevice);
  if (device) {
    device->setChecked(true);
  } else {
    // An unknown device number stays as it is unless the user picks one.
    audioDevice_->setExclusive(false);
    for (QAbstractButton* b : audioDevice_->buttons()) b->setChecked(false);
    audioDevice_->setExclusive(true);
  }
}

void SettingsWindow::applyToSettings() {
  MainSettings& s = settings_;
  for (size_t b = 0; b < 2; ++b) {
    // The current data is the rate itself, including an extra rate SelectRate added for an
    // unlisted stored value.
    s.bus[b].baudrate = bitRate_[b]->currentData().toInt();
    // FD off is written as 0, whatever the data-rate list shows.
    s.bus[b].flexDataRate = fdEnabled_[b]->isChecked() ? dataRate_[b]->currentData().toInt() : 0;
  }
  for (size_t i = 0; i < s.canMessages.size(); ++i) {
    const int row = static_cast<int>(i);
    const QTableWidgetItem* name = messageTable_->item(row, 0);
    const QTableWidgetItem* id = messageTable_->item(row, 1);
    // The player matches names as words, so blanks around a name are not part of it.
    s.canMessages[i].name = FromQt(name ? name->text().trimmed().left(kNameChars) : QString());
    // A missing ID cell stores -1, meaning unused.
    s.canMessages[i].canId = id ? IdWordFromText(id->text()) : -1;
  }

  CanDisplaySettings& d = s.display;
  d.timeStampDisplay = IndexValue(timeStampDisplay_);
  d.timeStampFormat = IndexValue(timeStampFormat_);
  d.timeRelMax = timeRelMax_->value();
  d.maxWindowLines = maxWindowLines_->value();
  // Any value other than 10 means hexadecimal; an unusual one read from the file is kept.
  if (idDisplay_->currentIndex() == 1)
    d.canIdDisplay = 10;
  else if (d.canIdDisplay == 10)
    d.canIdDisplay = 16;
  d.rxListType = IndexValue(rxListType_);
  d.txListType = IndexValue(txListType_);
  // Each field goes through IdWordFromText, so text that fails to parse stores -1.
  for (size_t i = 0; i < idAsText_.size(); ++i) d.showIdAsText[i] = IdWordFromText(idAsText_[i]->text());
  const QString font = fontName_->currentText().trimmed();
  // An empty or blank font name keeps the stored one; otherwise at most 80 characters are stored.
  if (!font.isEmpty()) d.fontName = FromQt(font.left(80));
  d.fontSize = fontSize_->value();
  // Only bits 0 and 1 are replaced. Example: stored 6 with bold on and italic off gives (6 & ~3) =
  // 4, then 4 | 1 = 5.
  d.fontStyle = (d.fontStyle & ~3) | (fontBold_->isChecked() ? 1 : 0) | (fontItalic_->isChecked() ? 2 : 0);
  // colours_ already holds Windows values, so they are copied without conversion.
  d.rxBackgndColor = colours_[kRxColour];
  d.txBackgndColor = colours_[kTxColour];
  d.cmdBackgndColor = colours_[kCmdColour];
  d.showBusNr = showBusNr_->isChecked();
  d.showDlc = showDlc_->isChecked();
  d.markFdFrames = markFd_->isChecked();
  d.showComments = showComments_->isChecked();
  d.mark29BitIds = mark29Bit_->isChecked();
  d.rxTxCombined = combined_->isChecked();
  // Bit 0 follows the error-frame box; all other bits of displayOptions stay as they were.
  d.displayOptions = (d.displayOptions & ~1) | (showErrorFrames_->isChecked() ? 1 : 0);
  d.highLevelProtocol = IndexValue(highLevelProtocol_);

  LoggingSettings& l = s.logging;
  l.logRxMsgs = logRx_->isChecked();
  l.logTxMsgs = logTx_->isChecked();
  l.logOthers = logOthers_->isChecked();
  l.markRxTx = markRxTx_->isChecked();
  l.recordFile = FromQt(recordFile_->text());
  l.playedFile = FromQt(playedFile_->text());
  s.player.minTxDelayMs = minTxDelay_->value();
  for (size_t i = 0; i < excludeId_.size(); ++i)
    s.player.excludeTxId[i] = IdWordFromText(excludeId_[i]->text());

  s.interp.txDelay = txDelay_->value();
  s.interp.saveVarValues = saveVars_->isChecked();
  windowSettings_.languageTestMode = languageTest_->isChecked();

  SdoSettings& sdo = s.sdo;
  // Every SDO field goes through KeepUnlessChanged, so stored values the widgets could not show
  // survive OK.
  KeepUnlessChanged(sdo.clientEnable, clientEnable_);
  KeepUnlessChanged(sdo.clientNodeId, clientNodeId_);
  KeepUnlessChanged(sdo.clientTimeoutMs, clientTimeout_);
  KeepUnlessChanged(sdo.serverEnable, serverEnable_);
  KeepUnlessChanged(sdo.serverNodeId, serverNodeId_);
  for (size_t i = 0; i < moreServerNodeIds_.size(); ++i)
    KeepUnlessChanged(sdo.moreServerNodeIds[i], moreServerNodeIds_[i]);
  KeepUnlessChanged(sdo.serverTimeoutMs, serverTimeout_);

  DirectorySettings& dir = s.dirs;
  dir.programs = FromQt(dirPrograms_->text());
  dir.objects = FromQt(dirObjects_->text());
  dir.helpFile = FromQt(dirHelpFile_->text());
  dir.logFileDir = FromQt(dirLogFiles_->text());
  dir.htmlBrowser = FromQt(dirBrowser_->text());
  dir.myObjectDictionary = FromQt(dirMyOd_->text());
  dir.hisObjectDictionary = FromQt(dirHisOd_->text());

  s.interp.soundEnabled = !silence_->isChecked();
  // checkedId is -1 while no radio is checked, as after loading an unknown device; the stored
  // number is then kept.
  if (audioDevice_->checkedId() >= 0) s.audioOutputDevice = audioDevice_->checkedId();
}

// The lookup uses the untranslated kTabs texts and needs an exact match. An unknown caption
// selects the first tab and returns false.
bool SettingsWindow::showTab(const QString& caption) {
  for (size_t i = 0; i < kTabs.size(); ++i) {
    if (caption == QLatin1String(kTabs[i])) {
      tabs_->setCurrentIndex(static_cast<int>(i));
      return true;
    }
  }
  tabs_->setCurrentIndex(0);
  return false;
}

void SettingsWindow::setColour(int which, int windowsColour) {
  // An index outside colours_ is ignored, so no button is touched.
  if (which < 0 || which >= static_cast<int>(colours_.size())) return;
  colours_[static_cast<size_t>(which)] = windowsColour;
  refreshColourButton(which);
}

// Expects a valid index; setColour checks it before calling.
void SettingsWindow::refreshColourButton(int which) {
  QPushButton* button = colourButtons_[static_cast<size_t>(which)];
  const QColor colour = ColourInUse(which, colours_[static_cast<size_t>(which)]);
  // Text in black or white, whichever stands out against the swatch.
  const bool dark = (3 * colour.red() + 2 * colour.green() + colour.blue()) / 6 <= 126;
  // colour.name() gives the "#rrggbb" form the style sheet takes.
  button->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                            .arg(colour.name(), dark ? QStringLiteral("white") : QStringLiteral("black")));
}

QColor SettingsWindow::ColourInUse(int which, int windowsColour) {
  // The command window's value 0 (a fresh configuration) leaves the editor in the desktop's own
  // colours, so the swatch shows those rather than black.
  if (which == kCmdColour && windowsColour == kCmdColourDefault)
    return QApplication::palette().color(QPalette::Base);
  // Every other value is shown as the Windows colour it encodes.
  return FromWindowsColour(windowsColour);
}

void SettingsWindow::chooseColour(int which) {
  // The dialog opens at the colour the swatch shows, which for the command window may be the
  // palette colour.
  const QColor chosen = QColorDialog::getColor(ColourInUse(which, colours_[static_cast<size_t>(which)]), this,
                                               captions_.text("Colour"));
  // Cancelling the dialog returns an invalid colour, and the stored value stays as it was.
  if (!chosen.isValid()) return;
  int value = ToWindowsColour(chosen);
  // Black chosen on purpose must not read as "the desktop's colour".
  if (which == kCmdColour && value == kCmdColourDefault) value = 0x010101;
  setColour(which, value);
}

// Settings are written first, then the dialog closes, then applied is emitted, so listeners see
// updated values. In this file only accept writes settings back.
void SettingsWindow::accept() {
  applyToSettings();
  QDialog::accept();
  emit applied();
}

}  // namespace busprobe
