/*
 * Hosts the five guide pages in a stack and moves through them one step at a time. A page's button
 * or signal reaches the next or previous slot, which changes the stack; the stack's currentChanged
 * then refreshes the pages and finally updates pageIndex and the title bar signal. The remaining
 * slots pass signals between the main window and the device page, so neither needs to know the
 * other.
 */
#include "Forms/NoviceWidget/NoviceWidget.h"

#include <QGridLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Forms/EquipmentWidget/EquipmentWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/PCCheckWidget.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP0.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP2.h"
#include "Forms/NoviceWidget/NoviceGuidePages/NoviceGuideP3.h"

NoviceWidget::NoviceWidget(QWidget* parent) : lumBaseWidget(parent) {
    buildForm();
    lumBaseWidget::initStyle();
    loadSkin(this, QStringLiteral("default"));
    createPages();
    // Connected last, so on a page change the pages' own WidgetActive slots run before
    // DisplayTitleIcon goes out. The stack already made page 0 current while the pages were added,
    // so that first change is not reported.
    connect(StackedNoviceWidget, &QStackedWidget::currentChanged, this, &NoviceWidget::setCurrentIndex);
}

void NoviceWidget::buildForm() {
    setObjectName(QStringLiteral("NoviceWidget"));
    setWindowTitle(QStringLiteral("NoviceWidget"));
    setMinimumSize(kWidth, kHeight);
    // The height is fixed at 528, while the width may grow from 788 to 800 around a background
    // that stays 788 wide.
    setMaximumSize(800, kHeight);
    resize(kWidth, kHeight);
    auto* gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    NoviceBackground = new QWidget(this);
    NoviceBackground->setObjectName(QStringLiteral("NoviceBackground"));
    NoviceBackground->setFixedSize(kWidth, kHeight);
    gridLayout->addWidget(NoviceBackground, 0, 0);
    auto* verticalLayout = new QVBoxLayout(NoviceBackground);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    StackedNoviceWidget = new QStackedWidget(NoviceBackground);
    StackedNoviceWidget->setObjectName(QStringLiteral("StackedNoviceWidget"));
    StackedNoviceWidget->setFixedSize(kWidth, kHeight);
    StackedNoviceWidget->setStyleSheet(QString());
    verticalLayout->addWidget(StackedNoviceWidget);
}

void NoviceWidget::createPages() {
    // The welcome page binds its own slots while it is built, so the chosen mode is stored
    // before the connections below move the guide on.
    welcomePage = new NoviceGuideP0(this);
    pcCheckPage = new PCCheckWidget(this);
    steamVRPage = new NoviceGuideP2(this);
    connectionPage = new NoviceGuideP3(this);
    equipmentPage = new EquipmentWidget(this);
    // The order in this list defines the page indexes 0 to 4. kLastPage, kFirstPageWithSettings
    // and the kPageIndex of guide pages 2 and 3 rely on it, so inserting a page means adjusting
    // them too.
    for (QWidget* page :
         std::initializer_list<QWidget*>{welcomePage, pcCheckPage, steamVRPage, connectionPage, equipmentPage})
        StackedNoviceWidget->addWidget(page);

    // The buttons are looked up by object name. If one is renamed in its page, findChild returns
    // null, the connection fails at run time and that button no longer moves the guide.
    for (const char* name : {"btnWireless", "btnTethered"})
        connect(welcomePage->findChild<QPushButton*>(QLatin1String(name)), &QPushButton::clicked, this,
                &NoviceWidget::NoviceGuideNextClicked);
    connect(pcCheckPage, &PCCheckWidget::nextButtonClicked, this, &NoviceWidget::NoviceGuideNextClicked);
    connect(steamVRPage, &NoviceGuideP2::Next, this, &NoviceWidget::NoviceGuideNextClicked);
    connect(connectionPage->findChild<QPushButton*>(QStringLiteral("btnP3Next")), &QPushButton::clicked, this,
            &NoviceWidget::NoviceGuideNextClicked);
    connect(equipmentPage->findChild<QPushButton*>(QStringLiteral("btnEquiPrev")), &QPushButton::clicked, this,
            &NoviceWidget::NoviceGuidePrevClicked);
    connect(StackedNoviceWidget, &QStackedWidget::currentChanged, steamVRPage, &NoviceGuideP2::WidgetActive);
    connect(StackedNoviceWidget, &QStackedWidget::currentChanged, equipmentPage, &EquipmentWidget::WidgetActive);
    connect(StackedNoviceWidget, &QStackedWidget::currentChanged, connectionPage, &NoviceGuideP3::WidgetActive);
    connect(this, &NoviceWidget::updateMicSwitch, equipmentPage, &EquipmentWidget::UpdateMicSwitchStatus);
    connect(this, &NoviceWidget::UpdateEquiSettingInfo, equipmentPage, &EquipmentWidget::UpdateCurPageSettingInfo);
    connect(equipmentPage, &EquipmentWidget::requestSetting, this, &NoviceWidget::SubUISettingRequested);
}

// Stops at page 4. Going from 2 to 3, for example, refreshes the connection page and then emits
// DisplayTitleIcon(true).
void NoviceWidget::NoviceGuideNextClicked() {
    if (pageIndex >= kLastPage) return;
    ++pageIndex;
    StackedNoviceWidget->setCurrentIndex(pageIndex);
}

void NoviceWidget::NoviceGuidePrevClicked() {
    if (pageIndex <= 0) return;
    --pageIndex;
    StackedNoviceWidget->setCurrentIndex(pageIndex);
}

// Follows the stack and does not drive it: calling this directly changes pageIndex and the title
// icon but leaves the visible page as it is. To move, change the stack instead.
void NoviceWidget::setCurrentIndex(int index) {
    pageIndex = index;
    emit DisplayTitleIcon(index >= kFirstPageWithSettings);
}

// Returns to the first page from anywhere. If page 0 is already current, the stack emits nothing,
// so no title bar signal follows either.
void NoviceWidget::EquipmentSelected() {
    pageIndex = 0;
    StackedNoviceWidget->setCurrentIndex(0);
}

void NoviceWidget::setMicStatus(bool flag) {
    emit updateMicSwitch(flag);
}

void NoviceWidget::SubUISettingRequested() {
    emit SettingRequest();
}

void NoviceWidget::UpdateSettingInfo() {
    emit UpdateEquiSettingInfo();
}
