/*
 * Builds the replay window and ties it to the LogPlayer subsystem taken from the Application.
 * Buttons call the player's commands, and after each command refreshLabels reads the player's file
 * size, position, texts, state and statistics back into the widgets. showOptions writes the
 * player's options into the Options tab, and optionsFromControls reads them back when Play is
 * pressed; the min. TX delay goes to the application settings instead. The window's position comes
 * from its WindowPlace record on first show and goes back into it on close.
 */
#include "gui/player_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/gui_user_interface.h"
#include "traffic/log_player.h"

namespace busprobe {

namespace {

// Highest channel number ParseChannelList accepts; words above it are dropped.
constexpr int kMaxChannel = 255;
// Maximum length of the Reject field's text.
constexpr int kRejectChars = 255;

// Button captions, in the order of buttons_.
const char* const kButtonTexts[] = {"Play", "Stop", "Rewind", "Fast Forward", "Record", "Help"};
// Indices into buttons_ and kButtonTexts; all three must keep the same order and the same count of
// six.
enum ButtonIndex { kPlay, kStop, kRewind, kFastForward, kRecord, kHelp };

QString ToQt(const std::string& text) {
  return CoreTextToQt(text);
}

// English name of the log format for the Statistics tab, which the caller translates; kNone and
// any value outside the switch give "-".
const char* FormName(LogForm form) {
  switch (form) {
    case LogForm::kVector:
      return "Vector ASCII";
    case LogForm::kPcanExplorer:
      return "PCAN Explorer trace";
    case LogForm::kPcanTrace:
      return "PCAN-View trace";
    case LogForm::kCandump:
      return "candump log";
    case LogForm::kNone:
      break;
  }
  return "-";
}

}  // namespace

// Splits on runs of whitespace, commas and semicolons and keeps the first four numbers in
// 1..kMaxChannel in the order typed. Words that are not numbers or are out of range are skipped
// without taking a slot. Example: "2, x 300;5" gives {2, 5, 0, 0}; an empty text gives all zeros;
// a fifth valid number is ignored.
std::array<int, 4> ParseChannelList(const QString& text) {
  std::array<int, 4> channels{};
  size_t used = 0;
  const QStringList words = text.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
  for (const QString& word : words) {
    bool ok = false;
    const int channel = word.toInt(&ok);
    if (!ok || channel < 1 || channel > kMaxChannel) continue;
    if (used < channels.size()) channels[used++] = channel;
  }
  return channels;
}

// Turns a channel array back into text for display: zeros are left out and the rest are joined by
// single spaces, so {2, 5, 0, 0} becomes "2 5".
QString ChannelListText(const std::array<int, 4>& channels) {
  QStringList words;
  for (int channel : channels)
    if (channel > 0) words << QString::number(channel);
  return words.join(QLatin1Char(' '));
}

PlayerWindow::PlayerWindow(Application& app, Captions& captions, WindowPlace& place, QWidget* parent)
    : QWidget(parent, Qt::Window),
      app_(app),
      captions_(captions),
      place_(place),
      player_(app.subsystem<LogPlayer>()),
      fileName_(new QLineEdit(this)),
      bar_(new QProgressBar(this)),
      position_(new QLabel(this)),
      time_(new QLabel(this)),
      tabs_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("CanPlayerW"));
  captions_.title(this, "Logfile Replay");

  fileName_->setObjectName(QStringLiteral("Ed_FileName"));
  fileName_->setReadOnly(true);
  captions_.tip(fileName_, "double-click to select another logfile");
  // The filter lets eventFilter catch double-clicks on the read-only name field.
  fileName_->installEventFilter(this);

  auto* buttonRow = new QHBoxLayout;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    // Captions are set through captions_, and the object name is built from the English caption
    // with its spaces removed, e.g. "Fast Forward" becomes "Btn_FastForward".
    auto* button = captions_.text(new QPushButton(this), kButtonTexts[i]);
    button->setObjectName(QStringLiteral("Btn_") +
                          QString::fromLatin1(kButtonTexts[i]).remove(QLatin1Char(' ')));
    buttons_[i] = button;
    buttonRow->addWidget(button);
  }
  // Closing ends the replay, as the window's frame button does.
  auto* close = captions_.text(new QPushButton(this), "&Close");
  close->setObjectName(QStringLiteral("Btn_Close"));
  buttonRow->addWidget(close);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Each command is followed by refreshLabels, so the window shows the new state at once rather
  // than at the next refresh.
  connect(buttons_[kPlay], &QPushButton::clicked, this, &PlayerWindow::play);
  connect(buttons_[kStop], &QPushButton::clicked, this, [this] {
    player_.stop();
    refreshLabels();
  });
  connect(buttons_[kRewind], &QPushButton::clicked, this, [this] {
    player_.rewind();
    refreshLabels();
  });
  // Fast Forward and Record only show a message box.
  connect(buttons_[kFastForward], &QPushButton::clicked, this, &PlayerWindow::notImplemented);
  connect(buttons_[kRecord], &QPushButton::clicked, this, &PlayerWindow::notImplemented);
  connect(buttons_[kHelp], &QPushButton::clicked, this, &PlayerWindow::showHelp);

  bar_->setObjectName(QStringLiteral("PB_Position"));
  // The bar counts in kBarSteps steps of the file rather than in bytes, which keeps large files
  // inside the int range of QProgressBar.
  bar_->setRange(0, kBarSteps);
  bar_->setTextVisible(false);
  position_->setObjectName(QStringLiteral("Lab_Position"));
  time_->setObjectName(QStringLiteral("Lab_Time"));
  // Minimum widths come from the widest expected texts, so the labels keep their width, and the
  // bar keeps its place, as the values change.
  position_->setMinimumWidth(position_->fontMetrics().horizontalAdvance(QStringLiteral("0000000 kB")));
  time_->setMinimumWidth(time_->fontMetrics().horizontalAdvance(QStringLiteral("00000.0 sec TOO LATE")));
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(bar_, 1);
  progressRow->addWidget(position_);
  progressRow->addWidget(time_);

  tabs_->setObjectName(QStringLiteral("PageControl"));
  // Tabs are added with empty titles and captioned afterwards by index, so indices 0 and 1 below
  // must match the order of addTab.
  tabs_->addTab(buildOptionsTab(), QString());
  tabs_->addTab(buildStatisticsTab(), QString());
  captions_.tab(tabs_, 0, "Options");
  captions_.tab(tabs_, 1, "Statistics");
  Captions::markData(position_);
  Captions::markData(time_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fileName_);
  layout->addLayout(buttonRow);
  layout->addLayout(progressRow);
  layout->addWidget(tabs_, 1);

  // Fills the Options tab from the player's current options before the first refresh.
  showOptions(player_.options());
  refreshLabels();
}

PlayerWindow::~PlayerWindow() = default;

QWidget* PlayerWindow::buildOptionsTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Options"));
  auto* form = new QFormLayout(page);
  loopMode_ = captions_.text(new QCheckBox(page), "Loop mode (restart at the end of the file)");
  loopMode_->setObjectName(QStringLiteral("CHK_LoopMode"));
  dontShow_ = captions_.text(new QCheckBox(page), "don't show messages in TX window");
  dontShow_->setObjectName(QStringLiteral("CHK_DontShow"));
  realBus_ = captions_.text(new QCheckBox(page), "send messages to the 'real' CAN bus");
  realBus_->setObjectName(QStringLiteral("CHK_RealBus"));
  form->addRow(loopMode_);
  form->addRow(dontShow_);
  form->addRow(realBus_);
  for (size_t bus = 0; bus < channels_.size(); ++bus) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("Ed_ChannelsBus%1").arg(bus + 1));
    captions_.tip(edit, "up to 4 channel numbers of the logfile, separated by spaces");
    channels_[bus] = edit;
    auto* label = new QLabel(page);
    const int number = static_cast<int>(bus) + 1;
    // The caption keeps its %1 placeholder, and the callback fills in the bus number (1 or 2) each
    // time the text is applied, giving e.g. "Logfile channels for CAN2 :".
    captions_.set(label, "text", "Logfile channels for CAN%1 :",
                  [label, number](const QString& t) { label->setText(t.arg(number)); });
    form->addRow(label, edit);
  }
  reject_ = new QLineEdit(page);
  reject_->setObjectName(QStringLiteral("Ed_Reject"));
  reject_->setMaxLength(kRejectChars);
  form->addRow(captions_.text(new QLabel(page), "Reject :"), reject_);
  minTxDelay_ = new QSpinBox(page);
  minTxDelay_->setObjectName(QStringLiteral("Ed_MinTxDelay"));
  minTxDelay_->setRange(0, 100000);
  form->addRow(captions_.text(new QLabel(page), "min. TX delay (ms) :"), minTxDelay_);
  return page;
}

QWidget* PlayerWindow::buildStatisticsTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TS_Statistics"));
  statistics_ = new QLabel(page);
  statistics_->setObjectName(QStringLiteral("Lab_Statistics"));
  statistics_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statistics_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont fixed = statistics_->font();
  fixed.setStyleHint(QFont::Monospace);
  fixed.setFamily(QStringLiteral("Monospace"));
  statistics_->setFont(fixed);
  // The tab is made of fixed line captions and counts: the whole text is made again.
  captions_.set(statistics_, "text", "File format          : %1\n", [this](const QString&) { showStatistics(); });
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(statistics_, 1);
  return page;
}

// Looks up the untranslated caption in kButtonTexts and returns null for any other text, including
// the Close button, which is not in buttons_.
QPushButton* PlayerWindow::button(const QString& english) const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (english == QLatin1String(kButtonTexts[i])) return buttons_[i];
  return nullptr;
}

PlayerOptions PlayerWindow::optionsFromControls() const {
  // Starts from the player's current options so fields the tab does not show keep their values;
  // the min. TX delay is not part of the options.
  PlayerOptions options = player_.options();
  options.loopMode = loopMode_->isChecked();
  options.dontShow = dontShow_->isChecked();
  options.bus1Channels = ParseChannelList(channels_[0]->text());
  options.bus2Channels = ParseChannelList(channels_[1]->text());
  options.rejectText = reject_->text().toStdString();
  options.sendToRealBus = realBus_->isChecked();
  return options;
}

void PlayerWindow::showOptions(const PlayerOptions& options) {
  loopMode_->setChecked(options.loopMode);
  dontShow_->setChecked(options.dontShow);
  channels_[0]->setText(ChannelListText(options.bus1Channels));
  channels_[1]->setText(ChannelListText(options.bus2Channels));
  reject_->setText(ToQt(options.rejectText));
  realBus_->setChecked(options.sendToRealBus);
  // The delay shown comes from the application settings, where play stores it.
  minTxDelay_->setValue(app_.settings().player.minTxDelayMs);
}

void PlayerWindow::play() {
  const PlayerOptions options = optionsFromControls();
  app_.settings().player.minTxDelayMs = minTxDelay_->value();
  // The tab shows what is in force, e.g. channel lists cleaned of what could not be read.
  showOptions(options);
  // A failed start reports the player's own failure text; the labels are refreshed either way.
  if (!player_.play(options)) app_.ui().showMessageBox(kPlayerOpenFailedTitle, player_.openFailureText());
  refreshLabels();
}

void PlayerWindow::refreshLabels() {
  const uint64_t size = player_.fileSize();
  // The position is clamped to the size so the bar never passes kBarSteps. Example: size 2048 and
  // position 512 give 512 * 1000 / 2048 = 250; a size of 0 gives 0.
  const uint64_t position = std::min(player_.filePosition(), size);
  const int bar = size > 0 ? static_cast<int>(position * kBarSteps / size) : 0;
  // Each widget is written only when its value differs, because this runs on every refresh while
  // the player plays.
  if (bar_->value() != bar) bar_->setValue(bar);
  const QString positionText = ToQt(player_.positionText());
  if (position_->text() != positionText) position_->setText(positionText);
  const QString timeText = ToQt(player_.timeText());
  if (time_->text() != timeText) time_->setText(timeText);
  const int state = static_cast<int>(player_.state());
  // shownState_ starts at -1, so the first refresh always sets the title; later refreshes set it
  // only when the player's state changes.
  if (state != shownState_) {
    shownState_ = state;
    captions_.title(this, player_.captionText().c_str());
  }
  const QString name = ToQt(player_.fileName());
  if (fileName_->text() != name) fileName_->setText(name);

  showStatistics();
}

void PlayerWindow::showStatistics() {
  const PlayerStatistics& s = player_.statistics();
  const auto line = [this](const char* caption) { return captions_.text(caption); };
  QString text;
  // Every caption line, and the format name, goes through captions_ before its values are
  // inserted; the per-channel lines are numbered from 1.
  text += line("File format          : %1\n").arg(line(FormName(player_.format().form)));
  for (size_t c = 0; c < s.sentPerChannel.size(); ++c)
    text += line("Channel %1 frames sent : %2\n").arg(c + 1).arg(s.sentPerChannel[c]);
  text += line("Frames sent in total : %1\n").arg(s.framesSent);
  text += line("Transmit failures    : %1\n").arg(s.transmitFailures);
  text += line("Lines skipped        : %1\n").arg(s.linesSkipped);
  text += line("Unknown ID-Symbols   : %1\n").arg(s.unknownSymbolLines);
  text += line("Excluded IDs         : %1\n").arg(s.excludedFrames);
  text += line("Unmapped channels    : %1\n").arg(s.unmappedFrames);
  text += line("Over-long lines      : %1\n").arg(s.overlongLines);
  text += line("Ends of file reached : %1").arg(s.wraps);
  if (statistics_->text() != text) statistics_->setText(text);
}

void PlayerWindow::chooseAnotherFile() {
  // Without a chooser, or when the user cancels, nothing changes and the current replay continues.
  const QString path = chooseFile_ ? chooseFile_() : QString();
  if (path.isEmpty()) return;
  // The replay is stopped before the name changes, and the chosen path is stored in the settings
  // even when opening it then fails.
  player_.stop();
  const std::string chosen = path.toStdString();
  app_.settings().logging.playedFile = chosen;
  player_.setFileName(chosen);
  if (!player_.OpenPlayerFile(chosen))
    app_.ui().showMessageBox(kPlayerOpenFailedTitle, player_.openFailureText());
  refreshLabels();
}

void PlayerWindow::notImplemented() {
  app_.ui().showMessageBox(kPlayerNotImplementedTitle, kPlayerNotImplementedText);
}

void PlayerWindow::showHelp() {
  app_.ui().showMessageBox(
      "Logfile Replay",
      "Plays a recorded logfile to the CAN bus with the time spacing of the recording.\n\n"
      "Readable: Vector ASCII (*.asc), PCAN Explorer traces (*.log), PCAN-View traces (*.trc) and candump "
      "logs.\n"
      "Play starts or continues, Stop halts, Rewind returns to the first frame.\n"
      "Double-click the file name to select another logfile.\n"
      "Options: the logfile channels replayed on CAN1 and CAN2; frames of other channels are skipped "
      "and counted on the Statistics tab.");
}

void PlayerWindow::placeFromConfiguration() {
  const WindowPlace& stored = place_;
  const QScreen* screen = QGuiApplication::primaryScreen();
  // The parent's screen is preferred over the primary one; with no screen at all an 800 x 600 area
  // is assumed.
  if (parentWidget() && parentWidget()->screen()) screen = parentWidget()->screen();
  const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  QPoint pos;
  // A value of -1 in either stored coordinate means no position was stored, and both coordinates
  // are then computed.
  if (stored.left != -1 && stored.top != -1) {
    pos.setX(stored.left);
    pos.setY(stored.top);
  } else if (parentWidget()) {
    // Nothing stored yet: over the main window's top right corner, where it hides no pane title.
    const QRect main = parentWidget()->frameGeometry();
    pos = QPoint(main.right() - sizeHint().width() - 40, main.top() + 80);
  } else {
    pos = desktop.center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2);
  }
  // Whatever the source, each coordinate is passed with the desktop's edges to
  // KeepPlayerWindowOnDesktop before the move.
  pos.setX(KeepPlayerWindowOnDesktop(pos.x(), desktop.left(), desktop.right()));
  pos.setY(KeepPlayerWindowOnDesktop(pos.y(), desktop.top(), desktop.bottom()));
  move(pos);
  // placed_ makes showEvent apply this only on the first show; later shows keep the window where
  // the user left it.
  placed_ = true;
}

void PlayerWindow::storePosition() {
  KeepWindowPlace(*this, place_, false);
}

void PlayerWindow::showEvent(QShowEvent* event) {
  if (!placed_) placeFromConfiguration();
  QWidget::showEvent(event);
  // Refreshes on every show, so a reshown window does not start with old values.
  refreshLabels();
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
  storePosition();
  // Closing the window ends the replay, as "Stop player + recorder" does for the player.
  if (player_.windowShown()) player_.StopPlayer();
  event->accept();
}

bool PlayerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileName_ && event->type() == QEvent::MouseButtonDblClick) {
    chooseAnotherFile();
    // Returning true consumes the double-click, so the line edit does not also handle it, for
    // example by selecting a word.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace busprobe
