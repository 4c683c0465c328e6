/*
 * Turns a client's WebSocket byte stream into plain payload bytes and builds the frames sent back.
 * WebSocketReader::feed() alternates between two states: it gathers a header byte by byte through
 * parseHeader(), then unmasks that frame's payload, into the caller's stream for data or into
 * control_ for control frames. All progress is kept in members, so input may be split anywhere. A
 * close frame or a refusal sets done_, after which input is ignored.
 */
#include "server/net/WebSocketFrames.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

namespace mivo::server {

std::string webSocketAccept(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // Base64 turns the 20 digest bytes into 28 characters, and EVP_EncodeBlock adds a terminating
    // NUL, so 29 bytes are needed. The returned length leaves the NUL out.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

std::string webSocketFrame(uint8_t opcode, std::string_view payload) {
    std::string frame;
    frame.reserve(payload.size() + 10);
    frame.push_back(static_cast<char>(0x80 | opcode));
    const uint64_t size = payload.size();
    // The shortest length form is used: 125 fits in the second byte, 300 becomes 126, 0x01, 0x2C,
    // and 65536 becomes 127 and eight bytes, high byte first. The top bit of the second byte stays
    // clear, which marks the frame as unmasked.
    if (size < 126) {
        frame.push_back(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        frame.push_back(static_cast<char>(126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    frame.append(payload);
    return frame;
}

// Returns true once header_ holds a whole valid header. False means either that more bytes are
// needed or that the frame was refused; result.status tells which.
bool WebSocketReader::parseHeader(Result& result) {
    auto invalid = [&result](const char* why) {
        result.status = Status::Invalid;
        result.error = why;
        return false;
    };
    if (header_.size() < 2) {
        return false;
    }
    const uint8_t first = header_[0];
    const uint8_t second = header_[1];
    const uint8_t lengthCode = second & 0x7F;
    const std::size_t lengthBytes = lengthCode == 126 ? 2 : lengthCode == 127 ? 8 : 0;
    // Two fixed bytes, the extended length and the four mask bytes: 6, 8 or 14 bytes in all.
    if (header_.size() < 2 + lengthBytes + 4) {
        // The checks that need only the first two bytes come at once, so a
        // bad frame ends the connection before its length arrives.
        if ((second & 0x80) == 0) {
            return invalid("an unmasked frame from the client");
        }
        if ((first & 0x70) != 0) {
            return invalid("reserved bits set");
        }
        return false;
    }
    const bool fin = (first & 0x80) != 0;
    const uint8_t opcode = first & 0x0F;
    if ((first & 0x70) != 0) {
        return invalid("reserved bits set");
    }
    if ((second & 0x80) == 0) {
        return invalid("an unmasked frame from the client");
    }
    uint64_t length = lengthCode;
    if (lengthBytes > 0) {
        length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) {
            length = (length << 8) | header_[2 + i];
        }
        if (lengthBytes == 8 && (length >> 63) != 0) {
            return invalid("a payload length with its top bit set");
        }
        // A length of 100 sent in two bytes, or 65535 sent in eight, is refused.
        if ((lengthBytes == 2 && length < 126) || (lengthBytes == 8 && length <= 0xFFFF)) {
            return invalid("a payload length in more bytes than needed");
        }
    }
    // Control frames leave inMessage_ alone, so a ping may come between the fragments of a binary
    // message.
    const bool control = (opcode & 0x8) != 0;
    if (control) {
        if (opcode != kWsClose && opcode != kWsPing && opcode != kWsPong) {
            return invalid("a reserved control opcode");
        }
        if (!fin || length > 125) {
            return invalid("a fragmented or long control frame");
        }
    } else if (opcode == kWsText) {
        return invalid("a text frame (the game's stream is binary)");
    } else if (opcode == kWsBinary) {
        if (inMessage_) {
            return invalid("a new message inside a fragmented one");
        }
        inMessage_ = !fin;
    } else if (opcode == kWsContinuation) {
        if (!inMessage_) {
            return invalid("a continuation with no message to continue");
        }
        inMessage_ = !fin;
    } else {
        return invalid("a reserved data opcode");
    }
    // The limit holds for each frame, not for a fragmented message as a whole.
    if (length > maxFramePayload_) {
        return invalid("a frame longer than the limit");
    }
    for (int i = 0; i < 4; ++i) {
        mask_[i] = header_[2 + lengthBytes + static_cast<std::size_t>(i)];
    }
    opcode_ = opcode;
    remaining_ = length;
    maskOffset_ = 0;
    control_.clear();
    header_.clear();
    return true;
}

// Loops over as many frames as the input holds. After a refusal, too, later calls report Closed;
// Invalid is returned once.
WebSocketReader::Result WebSocketReader::feed(std::span<const uint8_t> bytes,
                                              std::vector<uint8_t>& stream) {
    Result result;
    if (done_) {
        result.status = Status::Closed;
        return result;
    }
    std::size_t at = 0;
    while (true) {
        if (!inPayload_) {
            // A header is at most 14 bytes; it is parsed as it grows, so a
            // refusal comes as soon as the bytes that show it.
            bool parsed = false;
            while (at < bytes.size() && !parsed) {
                header_.push_back(bytes[at++]);
                parsed = parseHeader(result);
                if (result.status == Status::Invalid) {
                    done_ = true;
                    return result;
                }
            }
            if (!parsed) {
                return result;
            }
            inPayload_ = true;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<uint64_t>(remaining_, bytes.size() - at));
        for (std::size_t i = 0; i < take; ++i) {
            // maskOffset_ carries the mask position across calls: if five payload bytes came
            // earlier, the next one uses mask_[5 & 3], that is mask_[1].
            const uint8_t value = bytes[at + i] ^ mask_[(maskOffset_ + i) & 3];
            if ((opcode_ & 0x8) != 0) {
                control_.push_back(static_cast<char>(value));
            } else {
                stream.push_back(value);
            }
        }
        at += take;
        maskOffset_ += take;
        remaining_ -= take;
        if (remaining_ > 0) {
            return result;  // the rest of the payload comes with later bytes
        }
        // An empty payload gets here directly with nothing taken, so an empty ping is answered as
        // soon as its header is complete.
        inPayload_ = false;
        if (opcode_ == kWsPing) {
            result.replies += webSocketFrame(kWsPong, control_);
        } else if (opcode_ == kWsClose) {
            // The answer echoes the status code (if any) and ends the stream.
            result.replies += webSocketFrame(kWsClose, control_.substr(0, 2));
            result.status = Status::Closed;
            done_ = true;
            // Bytes after the close frame are left unread.
            return result;
        }
        opcode_ = 0;
        control_.clear();
        if (at >= bytes.size()) {
            return result;
        }
    }
}

}  // namespace mivo::server
