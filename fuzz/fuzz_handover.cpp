// SPDX-License-Identifier: GPL-3.0-or-later
// The block that hands a path to the running copy.
//
// Input: a block as a later copy might send it, and also, read as UTF-8, a path to
// build a block from.

#include "FuzzCheck.h"

#include "core/base/Utf8Text.h"
#include "core/shell/OneInstance.h"

namespace
{

// A block received: when it parses, the path built into a block again parses back to
// itself, and that block is the received one up to its length, then zeros.
void checkReceived(const QByteArray& received)
{
    const std::optional<QString> path = OneInstance::parseHandOverBlock(received);
    if (!path)
        return;
    FUZZ_CHECK(!path->contains(QChar(0)));
    const QByteArray block = OneInstance::handOverBlock(*path);
    FUZZ_CHECK(block.size() == OneInstance::BlockSize);
    FUZZ_CHECK(OneInstance::parseHandOverBlock(block) == path);
    const int used = 1 + uchar(received.at(0));
    FUZZ_CHECK(block.left(used) == received.left(used));
    FUZZ_CHECK(block.mid(used).count('\0') == block.size() - used);
}

// A path sent: the block always has its size and parses to the path, or, for a path
// longer than the block holds, to the longest start of it that fits whole characters.
// A zero character cannot be sent: the block does not parse then.
void checkSent(const QString& path)
{
    const QByteArray block = OneInstance::handOverBlock(path);
    FUZZ_CHECK(block.size() == OneInstance::BlockSize);
    const std::optional<QString> parsed = OneInstance::parseHandOverBlock(block);
    const QByteArray utf8 = path.toUtf8();
    const qsizetype room = OneInstance::BlockSize - 1;
    if (utf8.left(room).contains('\0')) {
        FUZZ_CHECK(!parsed);
        return;
    }
    FUZZ_CHECK(parsed && path.startsWith(*parsed));
    if (utf8.size() <= room)
        FUZZ_CHECK(*parsed == path);
    else
        FUZZ_CHECK(parsed->toUtf8().size() > room - 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzCheck::bytes(data, size);
    checkReceived(input);
    checkSent(utf8Text(input));
    return 0;
}
