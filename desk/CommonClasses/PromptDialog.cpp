/*
 * Shows the notice about the user agreement as a frameless dialog that paints its own background.
 * The constructor builds the widgets first, then applies the style sheet from the program's
 * resources, and last fills the content label with link text made from agreementItems for the
 * current language. Clicking a link goes to the label's own slot, while the one button closes the
 * dialog.
 */
#include "CommonClasses/PromptDialog.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include "CommonClasses/lumResources.h"
#include "CommonClasses/lumStyleButtons.h"
#include "CommonClasses/lumStyleLabels.h"
#include "CommonClasses/lumWebPages.h"
#include "services/SettingManager.h"

PromptDialog::PromptDialog(QWidget* parent) : QDialog(parent) {
    lumEnsureResources();
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Leaves the corners outside the rounded rectangle of paintEvent see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::ApplicationModal);
    loadStyleSheet();
    // Needs buildForm to have run, since contentLabel is created there.
    contentLabel->setText(Tools::buildLinkText(agreementItems(SettingManager::instance()->getLanguage())));
    connect(knowButton, &QPushButton::clicked, this, &QDialog::close);
}

void PromptDialog::buildForm() {
    setObjectName(QStringLiteral("PromptDialog"));
    resize(kWidth, kHeight);
    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(16);
    verticalLayout_2->setContentsMargins(24, 24, 24, 16);

    titleLabel = new WhiteS18CenterLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setFixedHeight(24);
    verticalLayout_2->addWidget(titleLabel);

    contentLabel = new LinkS14LeftLabel(this);
    contentLabel->setObjectName(QStringLiteral("contentLabel"));
    contentLabel->setAlignment(Qt::AlignCenter);
    contentLabel->setWordWrap(true);
    contentLabel->setMinimumHeight(20);
    connect(contentLabel, &QLabel::linkActivated, contentLabel, &LinkS14LeftLabel::onLinkActivated);
    verticalLayout_2->addWidget(contentLabel);

    knowButton = new GrayS16RoundedButton(this);
    knowButton->setObjectName(QStringLiteral("knowButton"));
    knowButton->setFixedSize(312, 40);
    verticalLayout_2->addWidget(knowButton);

    setWindowTitle(tr("Dialog"));
    titleLabel->setText(tr("用户协议"));
    contentLabel->clear();
    knowButton->setText(tr("我知道了"));
}

void PromptDialog::loadStyleSheet() {
    QFile file(QStringLiteral(":/VeltServer/style.qss"));
    // A style sheet that cannot be opened is only logged; the dialog still works, without that
    // styling.
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "style file load failed!";
        return;
    }
    QByteArray text = file.readAll();
    // Cuts the text at its first zero byte, so that nothing after it reaches the style parser.
    // indexOf gives -1 when there is none, and the text is then used whole.
    const int end = text.indexOf('\0');
    if (end >= 0) text.truncate(end);
    setStyleSheet(QString::fromUtf8(text));
}

// The same four pieces serve each language and only their order changes: "CN" puts notChecked
// last, any other value puts it first. The pieces with an empty address become coloured text
// without an href in buildLinkText.
QList<LinkItem> PromptDialog::agreementItems(const QString& language) {
    const QString site = makerWebSite();
    const LinkItem terms{site + QStringLiteral("/cn/terms/user_terms.html"), QStringLiteral("FFFFFF"),
                         tr("Lumo Terms of Use")};
    const LinkItem conjunction{QString(), QStringLiteral("858A8D"), tr(" and ")};
    const LinkItem privacy{site + QStringLiteral("/cn/terms/privacy.html"), QStringLiteral("FFFFFF"),
                           tr("Privacy Policy")};
    const LinkItem notChecked{QString(), QStringLiteral("858A8D"), tr(" are not checked")};
    if (language == QLatin1String("CN")) return {terms, conjunction, privacy, notChecked};
    return {notChecked, terms, conjunction, privacy};
}

void PromptDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(20, 23, 25));
    painter.setBrush(QBrush(QPixmap(QStringLiteral(":/VeltServer/resources/promptbackground.png"))));
    // The outline is one pixel wide and centred on its path, so the half-pixel inset keeps it
    // inside the widget: at a width of 360 the path runs from 0.5 to 359.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
