// SPDX-License-Identifier: MIT
// Opening a page in the user's web browser, for the OAuth 2.0 sign-in: the
// browser the BROWSER variable names, as sensible-browser and xdg-open
// take it (programs apart by ":", "%s" standing for the page), else the
// desktop's own through Qt.
#pragma once

#include <QUrl>

namespace app {

// True once a browser has been started with the page.
bool OpenInBrowser(const QUrl& url);

}  // namespace app
