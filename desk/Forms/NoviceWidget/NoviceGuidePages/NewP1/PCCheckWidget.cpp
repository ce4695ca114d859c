/*
 * Builds the page that sets this PC's parts beside the minimum configuration and judges them. The
 * constructor creates the labels, then a Config whose configUpdate signal runs onConfigUpdate()
 * again; that method copies each part's text and level into its row and picks the summary line.
 * The levels tie the page together: 2 and 3 pass, 1 falls short and 0 means not identified, and
 * the warning icon, tool tips and summary all follow them. The labels must exist before the first
 * update. The Next button depends on the agreement box alone, not on the levels.
 */
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/PCCheckWidget.h"

#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include "CommonClasses/LinkTextBuilder.h"
#include "CommonClasses/PromptDialog.h"
#include "CommonClasses/PromptWidget.h"
#include "CommonClasses/lumResources.h"
#include "CommonClasses/lumStyleButtons.h"
#include "CommonClasses/lumStyleLabels.h"
#include "CommonClasses/lumWebPages.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/config.h"
#include "services/DriverManager.h"
#include "services/SettingManager.h"

namespace {

constexpr const char* kDriverDownloadPage = "https://www.nvidia.com/Download/index.aspx";

// Any level besides 2 and 3 counts as not met, so an unexpected value such as 4 or -1 turns the
// warning on rather than hiding it.
bool meets(int level) {
    return level == 2 || level == 3;
}

// Returns the label so that creating, naming and filling it fit in one expression. The result is a
// plain QLabel pointer, so a member that needs its own type, such as checkBoxLabel, is created
// first and then passed in.
QLabel* named(QLabel* label, const char* name, const QString& text) {
    label->setObjectName(QLatin1String(name));
    label->setText(text);
    return label;
}

}  // namespace

PCCheckWidget::PCCheckWidget(QWidget* parent) : QWidget(parent) {
    // Stays ahead of buildForm() and loadStyleSheet(), which read ":/VeltServer" paths: a pixmap
    // whose resource is not found stays empty without an error.
    lumEnsureResources();
    buildForm();
    setAgreementLine();
    connect(nextButton, &QPushButton::clicked, this, &PCCheckWidget::onNextButtonClicked);
    for (WithToolTipLabel* mark : {CPUResultLabel, OSResultLabel, graphicsResultLabel, memoryResultLabel})
        connect(mark, &WithToolTipLabel::mouseInOrOut, this, &PCCheckWidget::onLabelEnterOrLeave);
    loadStyleSheet();

    config = new Config(this);
    // Connected before createPool(), so an update sent from there on reaches the page.
    connect(config, &Config::configUpdate, this, &PCCheckWidget::onConfigUpdate);
    // Fills the rows at once with what config holds now; later changes come through the signal.
    onConfigUpdate();
    config->createPool();

    // Offered only while the stored value is 1. Closing the prompt stores 0, so the offer is not
    // repeated as long as that 0 is kept.
    if (SettingManager::instance()->getCkDriverVersion() == 1) offerDriverUpdate();
}

// Sets up the layout and the fixed texts only. The content labels and the summary stay empty until
// onConfigUpdate() fills them.
void PCCheckWidget::buildForm() {
    setObjectName(QStringLiteral("PCCheckWidget"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Form"));
    auto* page = new QVBoxLayout(this);
    // The side margins and the check frame add up to 64 + 672 + 64 = 800 pixels, so a change to
    // one of them affects the others.
    page->setContentsMargins(64, 17, 64, 24);
    page->setSpacing(12);

    titleLabel = new WhiteS26CenterLabel(this);
    named(titleLabel, "titleLabel", tr("电脑配置检测"))->setAlignment(Qt::AlignCenter);
    titleLabel->setFixedHeight(40);
    hint1Label = new GrayS16CenterLabel(this);
    named(hint1Label, "hint1Label", tr("系统已自动检测您的电脑配置...."))->setAlignment(Qt::AlignCenter);
    page->addWidget(titleLabel);
    page->addWidget(hint1Label);
    page->addWidget(buildCheckFrame(), 0, Qt::AlignHCenter);

    auto* summary = new QHBoxLayout;
    hintIconLabel = named(new QLabel(this), "hintIconLabel", QString());
    hintIconLabel->setFixedSize(30, 25);
    hintIconLabel->setPixmap(QPixmap(QStringLiteral(":/VeltServer/resources/warning.png")));
    hint2Label = named(new GrayS14LeftLabel(this), "hint2Label", QString());
    hint2Label->setWordWrap(true);
    hint2Label->setMinimumHeight(22);
    // The stretches at both ends keep icon and text centred, also when the icon is hidden and the
    // layout gives it no room.
    summary->addStretch();
    summary->addWidget(hintIconLabel);
    summary->addWidget(hint2Label);
    summary->addStretch();
    page->addLayout(summary);
    // Takes up the spare height, which holds the agreement line and the Next button at the bottom
    // edge.
    page->addStretch();

    auto* bottom = new QHBoxLayout;
    protocolCheckBox = new QCheckBox(this);
    protocolCheckBox->setObjectName(QStringLiteral("protocolCheckBox"));
    checkBoxLabel = new LinkS14LeftLabel(this);
    named(checkBoxLabel, "checkBoxLabel", QString());
    connect(checkBoxLabel, &QLabel::linkActivated, checkBoxLabel, &LinkS14LeftLabel::onLinkActivated);
    nextButton = new GrayS16RoundedButton(this);
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->setText(tr("下一步"));
    nextButton->setFixedSize(120, 40);
    nextButton->setIconSize(QSize(19, 19));
    bottom->addWidget(protocolCheckBox);
    bottom->addWidget(checkBoxLabel);
    bottom->addStretch();
    bottom->addWidget(nextButton);
    page->addLayout(bottom);
}

// Puts two columns into one frame: the detected parts with their marks on the left, the fixed
// minimum on the right, a line between them. The label members are set here, so nothing may use
// them earlier.
QWidget* PCCheckWidget::buildCheckFrame() {
    checkFrame = new QFrame(this);
    checkFrame->setObjectName(QStringLiteral("checkFrame"));
    checkFrame->setFrameShape(QFrame::StyledPanel);
    checkFrame->setFixedSize(672, 278);
    auto* tables = new QHBoxLayout(checkFrame);
    tables->setContentsMargins(24, 20, 24, 20);
    tables->setSpacing(20);

    auto* user = new QGridLayout;
    // With the widths set below, the grid comes to 72 + 8 + 188 + 8 + 20 = 296 pixels.
    user->setHorizontalSpacing(8);
    userPCTitleLabel = named(new WhiteS14LeftLabel(checkFrame), "userPCTitleLabel", tr("您的电脑配置"));
    userPCTitleLabel->setFixedHeight(24);
    user->addWidget(userPCTitleLabel, 0, 0, 1, 3);
    // Holds the addresses of the member pointers, so one loop can create the labels and store them
    // in the members. The order of the entries is the order on screen. Wrapping is on for the
    // graphics card and the CPU, whose names can be long.
    const struct {
        QLabel** title;
        QLabel** content;
        WithToolTipLabel** result;
        const char* names[3];
        const char* titleText;
        bool wrap;
    } rows[] = {
        {&graphicsTitletLabel,
         &graphicsContentLabel,
         &graphicsResultLabel,
         {"graphicsTitletLabel", "graphicsContentLabel", "graphicsResultLabel"},
         "显卡",
         true},
        {&CPUTitleLabel,
         &CPUContentLabel,
         &CPUResultLabel,
         {"CPUTitleLabel", "CPUContentLabel", "CPUResultLabel"},
         "CPU",
         true},
        {&memoryTitleLabel,
         &memoryContentLabel,
         &memoryResultLabel,
         {"memoryTitleLabel", "memoryContentLabel", "memoryResultLabel"},
         "内存",
         false},
        {&OSTitleLabel,
         &OSContentLabel,
         &OSResultLabel,
         {"OSTitleLabel", "OSContentLabel", "OSResultLabel"},
         "操作系统",
         false},
    };
    // Row 0 holds the heading across all three columns, so the four parts take rows 1 to 4.
    int row = 1;
    for (const auto& r : rows) {
        *r.title = named(new GrayS14LeftLabel(checkFrame), r.names[0], tr(r.titleText));
        (*r.title)->setFixedWidth(72);
        *r.content = named(new WhiteS14LeftLabel(checkFrame), r.names[1], QString());
        (*r.content)->setFixedWidth(188);
        (*r.content)->setWordWrap(r.wrap);
        // The PC's own names are shown as they are, never as markup.
        (*r.content)->setTextFormat(Qt::PlainText);
        *r.result = new WithToolTipLabel(checkFrame);
        (*r.result)->setObjectName(QLatin1String(r.names[2]));
        (*r.result)->setFixedWidth(20);
        user->addWidget(*r.title, row, 0);
        user->addWidget(*r.content, row, 1);
        user->addWidget(*r.result, row, 2);
        ++row;
    }
    tables->addLayout(user);

    checkLine = new QFrame(checkFrame);
    checkLine->setObjectName(QStringLiteral("checkLine"));
    checkLine->setFrameShape(QFrame::VLine);
    checkLine->setFixedSize(1, 186);
    tables->addWidget(checkLine);

    auto* base = new QVBoxLayout;
    // This column is fixed wording. Nothing here ties it to the levels Config gives, so a changed
    // minimum has to be written here as well.
    baseConfigLabel = named(new WhiteS14LeftLabel(checkFrame), "baseConfigLabel", tr("最低电脑配置"));
    graphicsBaseLabel = named(new GrayS14LeftLabel(checkFrame), "graphicsBaseLabel",
                              tr("NVDIA GeFore GTX 970/AMD RX480 同等性能及以上"));
    CPUBaseLabel =
        named(new GrayS14LeftLabel(checkFrame), "CPUBaseLabel", tr("Intel Core i5-4950/AMD FX 8350 同等性能及以上"));
    memoryBaseLabel = named(new GrayS14LeftLabel(checkFrame), "memoryBaseLabel", tr("8.0GB 及以上"));
    OSBaseLabel = named(new GrayS14LeftLabel(checkFrame), "OSBaseLabel", tr("Windows 10 及以上"));
    base->addWidget(baseConfigLabel);
    // The heading is left out of the loop and keeps its natural width.
    for (QLabel* label : {graphicsBaseLabel, CPUBaseLabel, memoryBaseLabel, OSBaseLabel}) {
        label->setFixedWidth(288);
        base->addWidget(label);
    }
    graphicsBaseLabel->setWordWrap(true);
    CPUBaseLabel->setWordWrap(true);
    tables->addLayout(base);
    return checkFrame;
}

// Runs once, from the constructor, so a language change after that does not rebuild the line.
// Plain words leave the address of their LinkItem empty; the two documents get theirs from
// makerWebSite().
void PCCheckWidget::setAgreementLine() {
    const QString site = makerWebSite();
    const LinkItem agree{QString(), QStringLiteral("858A8D"), tr("I agree to ")};
    const LinkItem terms{site + QStringLiteral("/cn/terms/user_terms.html"), QStringLiteral("FFFFFF"),
                         tr("Lumo Terms of Use")};
    const LinkItem conjunction{QString(), QStringLiteral("858A8D"), tr(" and ")};
    const LinkItem privacy{site + QStringLiteral("/cn/terms/privacy.html"), QStringLiteral("FFFFFF"),
                           tr("Privacy Policy")};
    // The word order goes with the wording, not with the language setting: a language whose
    // file still carries the English texts reads them in the English order. Its translator
    // turns the order round together with the texts.
    const bool agreementLast = tr("agreement word order") == QLatin1String("agree-last");
    const QString language = SettingManager::instance()->getLanguage();
    // With "agree-last" the order is terms, conjunction, privacy, agree, and JP puts one more word
    // in front. Any other answer, including the untranslated key itself, gives agree, terms,
    // conjunction, privacy.
    QList<LinkItem> items;
    if (agreementLast && language == QLatin1String("JP"))
        items = {{QString(), QStringLiteral("858A8D"), QString::fromUtf8("私は")}, terms, conjunction, privacy, agree};
    else if (agreementLast)
        items = {terms, conjunction, privacy, agree};
    else
        items = {agree, terms, conjunction, privacy};
    checkBoxLabel->setText(Tools::buildLinkText(items));
}

// The sheet is set on this widget, so Qt applies it to the children too, and rules may pick them
// by object name. If the file cannot be opened, the page keeps working in its plain look.
void PCCheckWidget::loadStyleSheet() {
    QFile file(QStringLiteral(":/VeltServer/style.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "style file load failed!";
        return;
    }
    QByteArray text = file.readAll();
    // Cuts the text at the first zero byte, so "QLabel{}" followed by two zero bytes becomes just
    // "QLabel{}". Without a zero byte, indexOf() gives -1 and the text stays whole.
    const int end = text.indexOf('\0');
    if (end >= 0) text.truncate(end);
    setStyleSheet(QString::fromUtf8(text));
}

// Without the tick no signal goes out. The notice blocks in exec() until it is closed, and the
// user is then still on this page. A PC below the minimum may go on.
void PCCheckWidget::onNextButtonClicked() {
    if (protocolCheckBox->isChecked()) {
        emit nextButtonClicked();
        return;
    }
    PromptDialog notice(this);
    notice.exec();
}

// Returns the source text, not the translation: QT_TR_NOOP only marks it for the translation
// tools, and the caller passes it to tr(). The text is the lookup key, so rewording it here loses
// its translation until the translation files follow.
const char* PCCheckWidget::summaryKey(int osLevel, int graphicsLevel, int cpuLevel, int memoryLevel) {
    // The checks run by priority and the first match wins: OS level 1 with graphics level 0 gives
    // the Windows message, not the graphics one.
    if (osLevel == 0 || osLevel == 1)
        return QT_TR_NOOP("Sorry, only Windows10 and above operating systems are supported at present");
    if (graphicsLevel == 0)
        return QT_TR_NOOP("Unable to identify the graphics card model, you can try the streaming effect");
    if (graphicsLevel == 1)
        return QT_TR_NOOP("Note that your PC configuration is low! The streaming effect may be poor");
    // Both parts have to pass: CPU 3 with memory 1 goes on to the last text, and so does a CPU of
    // level 0.
    if (cpuLevel > 1 && memoryLevel > 1)
        return QT_TR_NOOP("Congratulations, your PC has strong performance and you can enjoy playing VR games");
    return QT_TR_NOOP("Your PC is just above he passing line! Streaming effect may not be good");
}

void PCCheckWidget::onConfigUpdate() {
    // Cleared on every run, because the method runs again with each update; otherwise a part that
    // was unidentified at first would keep the warning on after it had passed.
    belowMinimum = false;
    const struct {
        int key;
        QLabel* content;
        WithToolTipLabel* result;
    } rows[] = {{ConfigGraphics, graphicsContentLabel, graphicsResultLabel},
                {ConfigCpu, CPUContentLabel, CPUResultLabel},
                {ConfigMemory, memoryContentLabel, memoryResultLabel},
                {ConfigOs, OSContentLabel, OSResultLabel}};
    for (const auto& row : rows) {
        row.content->setText(config->getContent(row.key));
        const int level = config->getResult(row.key);
        row.result->setLevel(level);
        // One failing part is enough: levels 3, 2, 1, 2 show the warning.
        if (!meets(level)) belowMinimum = true;
    }
    hintIconLabel->setVisible(belowMinimum);
    // The arguments go OS, graphics, CPU, memory, unlike the rows above. All four are int, so a
    // swapped pair would compile and only show up as a wrong summary.
    hint2Label->setText(tr(summaryKey(config->getResult(ConfigOs), config->getResult(ConfigGraphics),
                                      config->getResult(ConfigCpu), config->getResult(ConfigMemory))));
}

// Serves all four marks and finds the right one through sender(), which is null when the method is
// called directly instead of by a signal; such a call is logged and ignored.
void PCCheckWidget::onLabelEnterOrLeave(bool isIn) {
    auto* mark = qobject_cast<WithToolTipLabel*>(sender());
    const bool ours = mark && (mark == graphicsResultLabel || mark == CPUResultLabel || mark == memoryResultLabel ||
                               mark == OSResultLabel);
    if (!ours) {
        qDebug() << "onLabelEnterOrLeave"
                 << " not found sender";
        return;
    }
    // Leaving closes the tip before the level is looked at, so a tip still closes if its mark has
    // passed in the meantime.
    if (!isIn) {
        toolTip.close();
        return;
    }
    const int level = mark->level();
    // A mark that passes has nothing to explain and gets no tip.
    if (meets(level)) return;
    toolTip.setText(level == 1 ? tr("unqualified") : tr("unidentifiable"));
    toolTip.show();
    // Places the tip 20 pixels right of and above the pointer: a pointer at (300, 200) puts its
    // corner at (320, 180). The pointer thus stays outside the tip, which would otherwise take the
    // hover away from the mark.
    toolTip.move(QCursor::pos() + QPoint(20, -20));
}

void PCCheckWidget::offerDriverUpdate() {
    if (isNvidiaDriverRecent()) return;
    // The prompt and its connection are made once and reused. Connecting again on each call would
    // run the handler several times per close.
    if (!driverPrompt) {
        driverPrompt = new PromptWidget(this, 0);
        driverPrompt->setConfirmCallback(
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDriverDownloadPage))); });
        // Stores the 0 that the constructor tests for. It hangs on the window closing, not on the
        // confirm button, whose callback only opens the download page.
        connect(driverPrompt, &PromptWidget::windowClosed, this,
                [] { SettingManager::instance()->setCkDriverVersion(0); });
    }
    // The texts are set outside the block above, so they are looked up afresh each time the prompt
    // is shown.
    driverPrompt->setTitle(tr("detect graphics dirver"));
    driverPrompt->setCancelText(tr("ignore"));
    driverPrompt->setConfirmText(tr("update"));
    driverPrompt->setHint(tr("graphic driver version is old"));
    driverPrompt->showPrompt(true, 0, 3);
}
