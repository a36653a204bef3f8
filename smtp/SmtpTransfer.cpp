// SPDX-License-Identifier: MIT
// The message transfer after DATA (RFC 5321 section 4.1.1.4): the verdict on
// DATA, the header and body lines asked for one at a time and each paced by
// the transport's data-sent report, dot-stuffing and CR LF for every break
// (RFC 5321 section 4.5.2), a caller's own header kept to its lines (RFC
// 5322 section 2.2), the closing "." and the verdict on it.
#include <algorithm>
#include <cstring>

#include "smtp/SmtpEngine.h"

namespace smtp {

using engine::TEngineState;

uint64_t TCustomSmtpClient::WireSize(std::string_view Text) {
    uint64_t size = Text.size() + 2 + (!Text.empty() && Text[0] == '.');
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\r' && Text[i] != '\n') continue;
        // A break becomes CR LF, and the line after it is dot-stuffed too.
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
            ++i;
        else
            ++size;
        if (i + 1 < Text.size() && Text[i + 1] == '.') ++size;
    }
    return size;
}

void TCustomSmtpClient::Data() {
    // A refused call must not touch the header lines of a message under way.
    EnsureReady();
    Engine->CheckHeaderProperties(Utf8Mail);

    DataLineCount = 0;
    MoreData = true;
    ItemIndex = -1;
    // MAIL FROM of the same request made them, and declared their size.
    if (!Engine->HeaderPrepared) Engine->BuildHeaderLines();
    Engine->HeaderPrepared = false;
    DoProcessHeader(*HeaderLines);
    if (!FCallerWritesHeader) HeaderLines->Add("");
    Engine->CallerHeaderOpen = FCallerWritesHeader;

    CurrentStep = stepData;
    Engine->IssueRow(engine::cmdData);
}

void TEngineState::SendWireLine(const char* text, size_t length) {
    // The line has its time until the transport reports it taken, which a
    // server that stops reading holds back. The wait starts before any
    // handler runs, so that an end of the request inside them stops it.
    StartTimeout(Client.FTimeouts.DataLine);
    // Every break in the text goes out as CR LF and every line, header lines
    // included, is dot-stuffed, so no text can put a bare CR or LF on the
    // wire or end the message with a lone ".". A leading dot is doubled by
    // sending one more in front, so a full 1023-character line is never
    // shifted in its buffer.
    Wire.clear();
    if (length > 0 && text[0] == '.') Wire += '.';
    const char* p = text;
    const char* end = text + length;
    for (;;) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>((cr ? cr : end) - p)));
        const char* brk = lf ? lf : cr;
        if (!brk) break;
        Wire.append(p, static_cast<size_t>(brk - p));
        p = brk + 1;
        if (*brk == '\r' && p < end && *p == '\n') ++p;
        Wire += "\r\n";
        if (p < end && *p == '.') Wire += '.';
    }
    Wire.append(p, static_cast<size_t>(end - p));

    // One reused buffer: the display text costs no allocation per line.
    Shown.assign("> ");
    Shown.append(Wire);
    Client.Display(Shown);
    if (!Client.Socket->OnDataSent)
        Client.Socket->OnDataSent = [this](TObject* sender, uint16_t error) { HandleDataSent(sender, error); };
    Client.Socket->QueueBytes(Wire.data(), static_cast<int>(Wire.size()));
    Client.Socket->SendText("\r\n");
}

void TEngineState::KeepHeaderLineWhole(char* text, size_t length) {
    if (!CallerHeaderOpen) return;
    if (length == 0) {
        CallerHeaderOpen = false;
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        size_t next = i + 1;
        if (text[i] == '\r' && next < length && text[next] == '\n') ++next;
        // A break before a blank folds the line (RFC 5322 section 2.2.3).
        if (next == length || (text[next] != ' ' && text[next] != '\t')) std::fill(text + i, text + next, ' ');
        i = next - 1;
    }
}

int32_t TCustomSmtpClient::TakeReadyLines(std::string&) { return 0; }

void TEngineState::TakeDataReply() {
    if (Client.RequestResult != 0) {
        // DATA was refused: the server is still reading commands, and
        // nothing of the message goes out.
        Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
        return;
    }
    // The verdict on DATA is given: a line the server sends before the
    // verdict on "." (in the same segment as 354, or during the body) is
    // shown and has no other effect.
    Wait = TWait::MessageLines;
    SendNextDataLine();
}

void TEngineState::TakeDataEndReply() {
    // The server's verdict on the message ends the transaction; a refused
    // message leaves it to the RSET before the next MAIL FROM.
    if (Client.RequestResult == 0) TransactionMayBeOpen = false;
    Client.FinishRequest(static_cast<uint16_t>(Client.RequestResult));
}

// An exception here (a handler, or the body source failing) reaches the
// guard of the reply reader or of HandleDataSent, which ends the request and
// drops the connection before ".", so that no cut-short message is delivered.
void TEngineState::SendNextDataLine() {
    if (!Client.Connected) {
        Client.Socket->OnDataSent = nullptr;
        return;
    }
    ++Client.ItemIndex;
    if (Client.ItemIndex < Client.HeaderLines->Count()) {
        std::string scratch;
        const std::string_view text = HeaderLineText(Client.ItemIndex, scratch);
        SendWireLine(text.data(), text.size());
        LongLine.reset();
        return;
    }
    if (Client.MoreData) {
        StartTimeout(Client.FTimeouts.DataLine);
        Wire.clear();
        const int32_t ready = Client.TakeReadyLines(Wire);
        if (ready > 0) {
            // A handler of the trace may have ended the request.
            if (!Client.Connected || Client.RequestDoneSent) return;
            Client.DataLineCount += ready;
            if (!Client.Socket->OnDataSent)
                Client.Socket->OnDataSent = [this](TObject* sender, uint16_t error) { HandleDataSent(sender, error); };
            Client.Socket->SendText(Wire);
            return;
        }
        ++Client.DataLineCount;
        if (Client.OnGetLine) {
            Client.DoGetLine(Client.DataLineCount, BodyLine, Client.MoreData);
            if (Client.MoreData) {
                KeepHeaderLineWhole(BodyLine.data(), BodyLine.size());
                SendWireLine(BodyLine.data(), BodyLine.size());
                return;
            }
        } else {
            Client.DoGetData(Client.DataLineCount, LineBuffer, Client.kLineBufferSize - 1, Client.MoreData);
        }
    }
    if (Client.MoreData) {
        const size_t length = strnlen(LineBuffer, Client.kLineBufferSize);
        KeepHeaderLineWhole(LineBuffer, length);
        SendWireLine(LineBuffer, length);
        return;
    }
    Client.Socket->OnDataSent = nullptr;
    Wait = TWait::Nothing;
    IssueRow(cmdDataEnd);
}

void TEngineState::HandleDataSent(TObject*, uint16_t) {
    if (Wait != TWait::MessageLines) return;
    try {
        Client.ReadyForNextCommand();
        SendNextDataLine();
    } catch (...) {
        FailOnException();
    }
}

}  // namespace smtp
