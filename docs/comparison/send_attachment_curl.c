/* SPDX-License-Identifier: MIT */
/* The first task with libcurl, for the table of lines in docs/component.md:
 * files attached, a result per recipient (libcurl keeps no reply per
 * recipient: they are picked out of its trace), a server silent for 30 s
 * given up on.
 *   send_attachment_curl HOST PORT FROM "TO[, TO...]" SUBJECT FILE...
 * cc send_attachment_curl.c -lcurl */
#include <curl/curl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* Each RCPT TO that goes out, with the reply that comes back. */
static int trace(CURL* curl, curl_infotype type, char* data, size_t size, void* rcpt) {
    (void)curl;
    if (type == CURLINFO_HEADER_OUT && size > 10 && strncmp(data, "RCPT TO:", 8) == 0)
        snprintf(rcpt, 256, "%.*s", (int)size - 10, data + 8);
    else if (type == CURLINFO_HEADER_IN && *(char*)rcpt) {
        printf("%s: %.*s", (char*)rcpt, (int)size, data);
        *(char*)rcpt = 0;
    }
    return 0;
}

int main(int argc, char* argv[]) {
    if (argc < 7) return fprintf(stderr, "usage: %s HOST PORT FROM TO SUBJECT FILE...\n", argv[0]), 2;
    char url[512], from[512], to[1024], subject[1024], date[64], rcpt_seen[256] = "";
    CURL* curl = curl_easy_init();
    struct curl_slist *rcpt = NULL, *headers = NULL;
    snprintf(to, sizeof to, "To: %s", argv[4]);
    for (char* address = strtok(argv[4], ",;"); address; address = strtok(NULL, ",;"))
        rcpt = curl_slist_append(rcpt, address + strspn(address, " "));
    snprintf(url, sizeof url, "smtp://%s:%s", argv[1], argv[2]);
    snprintf(from, sizeof from, "From: %s", argv[3]);
    snprintf(subject, sizeof subject, "Subject: %s", argv[5]);
    time_t now = time(NULL);
    strftime(date, sizeof date, "Date: %a, %d %b %Y %H:%M:%S %z", localtime(&now));
    headers = curl_slist_append(curl_slist_append(curl_slist_append(curl_slist_append(NULL, date), from), to), subject);
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, argv[3]);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);  /* 7.88's spelling; ALLOWFAILS came in 8.2 */
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);  /* the trace is only made when verbose */
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, trace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, rcpt_seen);
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_data(part, "The files are attached.", CURL_ZERO_TERMINATED);
    curl_mime_type(part, "text/plain; charset=utf-8");
    for (int i = 6; i < argc; ++i) {
        part = curl_mime_addpart(mime);
        curl_mime_filedata(part, argv[i]);
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) fprintf(stderr, "not sent: %s\n", curl_easy_strerror(result));
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return result == CURLE_OK ? 0 : 1;
}
