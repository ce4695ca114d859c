#ifndef LUMWEBPAGES_H
#define LUMWEBPAGES_H

#include <QString>

#include "services/SettingManager.h"

// The maker's web site, whose pages (terms, privacy policy, help) the windows open in the
// browser. One setting for the whole program, read afresh so a changed beamdesk.ini counts.
inline QString makerWebSite() {
    return SettingManager::instance()->getWebSite();
}

#endif  // LUMWEBPAGES_H
