// Stored-password encryption: round trips, the exact DES-ECB / MD5 construction checked against
// the openssl and python3 programs, and the error texts.
#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "sourcedb/UPasswordCrypt.h"
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

using namespace corvessa;

namespace {

// The key as python3's hashlib derives it from the seed.
std::string PythonKey(const std::string& seed) {
    // Runs python3 to take the seed as UTF-16LE bytes cut to as many bytes as the seed has
    // characters. It hashes those with MD5 and keeps the first eight upper-case hex digits.
    const auto result = test::RunProgram({"/usr/bin/python3", "-c",
                                          "import "
                                          "hashlib,sys;s=sys.argv[1];print(hashlib.md5(s.encode('utf-16-le')["
                                          ":len(s)]).hexdigest().upper()[:8])",
                                          seed});
    // On a non-zero exit, python's output is shown.
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    return Trim(result.Output);
}

// DES-ECB of the NUL-padded bytes by the openssl program, as lower-case hex.
std::string OpensslCipher(const std::string& key, std::string plain) {
    // Pads with NUL bytes to whole 8-byte blocks, because -nopad encrypts only full blocks. For
    // example, 9 bytes become 16.
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
    std::string keyHex;
    char pair[3];
    // The eight key characters are themselves the DES key bytes, handed to openssl as hex.
    for (unsigned char c : key) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        keyHex += pair;
    }
    // DES-ECB comes from openssl's legacy provider. od and tr turn the cipher bytes into one
    // lower-case hex string.
    const auto result =
        test::RunProgram({"/bin/sh", "-c",
                          "openssl enc -des-ecb -nopad -K " + keyHex +
                              " -provider legacy -provider default | od -An -v -tx1 | tr -d ' \\n'"},
                         {}, plain);
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    return result.Output;
}

std::string Repeat(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Returns the Exception's message, or "no error" when the action returns normally. Other exception
// types pass through.
std::string Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "no error";
}

} // namespace

TEST(PasswordCrypt, RoundTripsForEveryLengthFromOneToSeventeen) {
    // The units are 1, 2, 3 and 4 bytes long. Odd lengths end in "Z", so both block boundaries and
    // multi-byte tails are covered.
    for (const std::string unit : {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x94\x91"}) {
        for (int length = 1; length <= 17; ++length) {
            const std::string text = Repeat(unit, length - 1) + (length % 2 ? "Z" : unit);
            const std::string hex = EncryptPassword(text);
            // There are 16 hex digits per started 8-byte block. For example, 9 bytes make 2 blocks
            // and 32 digits.
            EXPECT_EQ(hex.size(), (text.size() + 7) / 8 * 16) << text;
            EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
            EXPECT_EQ(DecryptPassword(hex), text) << length;
            // Decryption accepts upper-case hex as well.
            EXPECT_EQ(DecryptPassword(UpperCase(hex)), text);
        }
    }
    EXPECT_EQ(EncryptPassword("12345678").size(), 16u);
    EXPECT_EQ(EncryptPassword("123456789").size(), 32u);
    EXPECT_EQ(EncryptPassword(""), "");
}

TEST(PasswordCrypt, IsDesEcbUnderTheMd5DerivedKey) {
    const std::string seed = PasswordSeed();
    ASSERT_EQ(Utf16Length(seed), 5u);
    const std::string key = DerivePasswordKey(seed);
    // The key matches python for the default seed and for a non-ASCII seed, where bytes and
    // characters differ in count.
    EXPECT_EQ(key, PythonKey(seed));
    EXPECT_EQ(DerivePasswordKey("\xC3\xA9t\xC3\xA9 x"), PythonKey("\xC3\xA9t\xC3\xA9 x"));
    // Each output equals openssl's DES-ECB under the derived key with NUL padding.
    for (const std::string text : {"p", "secret!!", "a longer pass phrase", "caf\xC3\xA9"})
        EXPECT_EQ(EncryptPassword(text), OpensslCipher(key, text)) << text;
}

TEST(PasswordCrypt, TheSeedIsASetting) {
    const std::string builtIn = EncryptPassword("secret");
    // The seed is a process-wide setting. Setting it to empty restores DefaultPasswordSeed and the
    // original output.
    SetPasswordSeed("Other");
    const std::string other = EncryptPassword("secret");
    EXPECT_EQ(PasswordSeed(), "Other");
    EXPECT_NE(other, builtIn);
    EXPECT_EQ(DecryptPassword(other), "secret");
    SetPasswordSeed("");
    EXPECT_EQ(PasswordSeed(), DefaultPasswordSeed);
    EXPECT_EQ(EncryptPassword("secret"), builtIn);
}

TEST(PasswordCrypt, ErrorsAndShortInputs) {
    // A text ending in a NUL byte is refused, while a NUL inside the text round-trips (last
    // check).
    EXPECT_EQ(Message([] { EncryptPassword(std::string("abc\0", 4)); }),
              "Error: the last char is NULL char.");
    EXPECT_EQ(Message([] { EncryptPassword(std::string(1, '\0')); }), "Error: the last char is NULL char.");
    EXPECT_EQ(Message([] { DecryptPassword("12zz"); }), "Error: not a Hex String");
    EXPECT_EQ(Message([] { DecryptPassword("0g"); }), "Error: not a Hex String");
    EXPECT_EQ(DecryptPassword(""), "");
    // Input shorter than one 8-byte block decodes to empty. A trailing odd digit or a partial
    // block is skipped.
    EXPECT_EQ(DecryptPassword("00112233445566"), "") << "fewer than 8 bytes";
    const std::string hex = EncryptPassword("abcdefgh");
    EXPECT_EQ(DecryptPassword(hex + "7"), "abcdefgh") << "a final unpaired digit is ignored";
    EXPECT_EQ(DecryptPassword(hex + "0011"), "abcdefgh") << "a partial block is ignored";
    EXPECT_EQ(DecryptPassword(EncryptPassword(std::string("a\0b", 3))), std::string("a\0b", 3));
}
