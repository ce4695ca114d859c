#ifndef NOVICEWIDGET_H
#define NOVICEWIDGET_H

#include <cstdint>

#include "CommonClasses/lumBaseWidget.h"

class EquipmentWidget;
class NoviceGuideP0;
class NoviceGuideP2;
class NoviceGuideP3;
class PCCheckWidget;
class QStackedWidget;

// The content of the main window: the five guide pages from the choice of connection type
// to the device page, moved between on the pages' next/back signals. It tells the main
// window when the settings controls belong in the title bar and relays the settings
// page's signals to the device page.
class NoviceWidget : public lumBaseWidget {
    Q_OBJECT
public:
    explicit NoviceWidget(QWidget* parent = nullptr);

    QStackedWidget* stack() const { return StackedNoviceWidget; }
    int32_t currentPage() const { return pageIndex; }
    EquipmentWidget* devicePage() const { return equipmentPage; }

    static constexpr int kWidth = 788;
    static constexpr int kHeight = 528;
    static constexpr int kLastPage = 4;
    static constexpr int kFirstPageWithSettings = 3;

signals:
    void DisplayTitleIcon(bool show);
    void updateMicSwitch(bool on);
    void SettingRequest();
    void UpdateEquiSettingInfo();

public slots:
    void NoviceGuideNextClicked();
    void NoviceGuidePrevClicked();
    void setCurrentIndex(int index);
    void EquipmentSelected();
    void setMicStatus(bool flag);
    void SubUISettingRequested();
    void UpdateSettingInfo();

private:
    void buildForm();
    void createPages();

    QWidget* NoviceBackground = nullptr;
    QStackedWidget* StackedNoviceWidget = nullptr;
    NoviceGuideP0* welcomePage = nullptr;
    PCCheckWidget* pcCheckPage = nullptr;
    NoviceGuideP2* steamVRPage = nullptr;
    NoviceGuideP3* connectionPage = nullptr;
    EquipmentWidget* equipmentPage = nullptr;
    int32_t pageIndex = 0;
};

#endif  // NOVICEWIDGET_H
