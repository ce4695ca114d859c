#ifndef NOVICEGUIDEP3_H
#define NOVICEGUIDEP3_H

#include <cstdint>

#include "CommonClasses/lumBaseWidget.h"

class QLabel;
class QPushButton;

// Guide page 3: how to connect the headset over Wi-Fi or a USB cable, with a link that
// switches between the two ways. Each activation re-reads the way and the headset type
// from beamdesk.ini, so a choice made on another page shows here.
class NoviceGuideP3 : public lumBaseWidget {
    Q_OBJECT
public:
    explicit NoviceGuideP3(QWidget* parent = nullptr);

    void initStyle() override;
    int32_t currentMode() const { return mode; }

    static constexpr int kPageIndex = 3;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 540;

public slots:
    void WidgetActive(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void translateTexts();
    void placeRuntimeLogo();
    void updateView();
    void switchMode();
    void filterNextButton(QEvent* event);

    QLabel* lbP3Title = nullptr;
    QWidget* widget = nullptr;
    QLabel* lbLP = nullptr;
    QLabel* lbP3SubTitle = nullptr;
    QLabel* lbRP = nullptr;
    QPushButton* widgetImage = nullptr;
    QPushButton* btnSubImage1 = nullptr;
    QLabel* lbsub1_1 = nullptr;
    QLabel* lbsub1_2 = nullptr;
    QPushButton* btnSubImage2 = nullptr;
    QLabel* lbsub2_1 = nullptr;
    QPushButton* btnSteamVRLogo = nullptr;
    QLabel* lbsub5 = nullptr;
    QPushButton* btnSubImage3 = nullptr;
    QLabel* lbsub3_1 = nullptr;
    QLabel* lbsub3_2 = nullptr;
    QLabel* lbsub3_3 = nullptr;
    QWidget* widgetImageWL = nullptr;
    QPushButton* btnSubImage4 = nullptr;
    QLabel* lbsub4_1 = nullptr;
    QLabel* lbsub4_2 = nullptr;
    QWidget* widgetImageTD1 = nullptr;
    QWidget* widgetImageTD2 = nullptr;
    QPushButton* btnP3Next = nullptr;
    QLabel* lbNextImage = nullptr;
    QLabel* lbArrowImage = nullptr;

    int32_t mode = 0;
};

#endif  // NOVICEGUIDEP3_H
