/*
 * Registers the compiled-in resources when a button is built, for the derived classes too.
 */
#include "CommonClasses/lumStyleButtons.h"

#include "CommonClasses/lumResources.h"

BaseButton::BaseButton(QWidget* parent) : QPushButton(parent) {
    lumEnsureResources();
}
