/* SPDX-License-Identifier: MIT */
/* The second task with libcurl, for the table of lines in docs/component.md:
 * STARTTLS, required (libcurl checks the certificate by default, against
 * its own bundle or SSL_CERT_FILE), then a login with the password in
 * SMTP_PASSWORD.
 *   send_secure_curl HOST PORT USER FROM TO SUBJECT
 * cc send_secure_curl.c -lcurl */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char* argv[]) {
    if (argc != 7) return fprintf(stderr, "usage: %s HOST PORT USER FROM TO SUBJECT\n", argv[0]), 2;
    char url[512], from[512], to[512], subject[1024], date[64];
    CURL* curl = curl_easy_init();
    snprintf(url, sizeof url, "smtp://%s:%s", argv[1], argv[2]);
    snprintf(from, sizeof from, "From: %s", argv[4]);
    snprintf(to, sizeof to, "To: %s", argv[5]);
    snprintf(subject, sizeof subject, "Subject: %s", argv[6]);
    time_t now = time(NULL);
    strftime(date, sizeof date, "Date: %a, %d %b %Y %H:%M:%S %z", localtime(&now));
    struct curl_slist* rcpt = curl_slist_append(NULL, argv[5]);
    struct curl_slist* headers = curl_slist_append(curl_slist_append(curl_slist_append(curl_slist_append(NULL, date), from), to), subject);
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, (long)CURLUSESSL_ALL);
    if (getenv("SSL_CERT_FILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, getenv("SSL_CERT_FILE"));  /* not read otherwise */
    curl_easy_setopt(curl, CURLOPT_USERNAME, argv[3]);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, getenv("SMTP_PASSWORD") ? getenv("SMTP_PASSWORD") : "");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, argv[4]);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_data(part, "Sent over TLS after a login.", CURL_ZERO_TERMINATED);
    curl_mime_type(part, "text/plain; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) fprintf(stderr, "not sent: %s\n", curl_easy_strerror(result));
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? 0 : 1;
}
