#ifndef NOVICEGUIDEP0_H
#define NOVICEGUIDEP0_H

#include "CommonClasses/lumBaseWidget.h"

class QLabel;
class lumPushButton;

// The welcome page: the user picks wireless or tethered streaming. The choice is
// stored before the guide moves on, because the by-name slots are bound while the page
// is built, before the guide connects the same clicks.
class NoviceGuideP0 : public lumBaseWidget {
    Q_OBJECT
public:
    explicit NoviceGuideP0(QWidget* parent = nullptr);

    void initStyle() override;

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 540;

public slots:
    void on_btnWireless_clicked();
    void on_btnTethered_clicked();

private:
    void buildForm();
    void translateTexts();

    QLabel* lbSelectHMD = nullptr;
    lumPushButton* WidgetWirelessStreaming = nullptr;
    QLabel* lbWireless = nullptr;
    QLabel* lbwl1 = nullptr;
    QLabel* lbwl2 = nullptr;
    QLabel* lbwl3 = nullptr;
    lumPushButton* btnWireless = nullptr;
    lumPushButton* WidgetTetheredStreaming = nullptr;
    QLabel* lbTethered = nullptr;
    QLabel* lbtd1 = nullptr;
    QLabel* lbtd2 = nullptr;
    lumPushButton* btnTethered = nullptr;
};

#endif  // NOVICEGUIDEP0_H
