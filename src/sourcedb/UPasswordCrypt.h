// The encryption of passwords kept in the recent-connection store and in session files: single
// DES in ECB mode under a key derived from a five-character seed, written as hexadecimal text.
// It hides passwords from a casual look; it is not a protection against someone with the program.
#pragma once

#include <string>

namespace corvessa {

// Encrypts the UTF-8 bytes of text, padded with NULs to a multiple of 8, as lower-case hex.
// Raises Exception "Error: the last char is NULL char." when text ends with a NUL.
std::string EncryptPassword(const std::string& text);

// The reverse: hex pairs to bytes, whole 8-byte blocks decrypted, trailing NULs removed. Raises
// Exception "Error: not a Hex String" for any character that is not a hex digit.
std::string DecryptPassword(const std::string& hexText);

// The seed the key of EncryptPassword and DecryptPassword is derived from: DefaultPasswordSeed
// until the application sets the one of its settings at start (an empty seed sets the default).
inline constexpr const char* DefaultPasswordSeed = "Qv7#k";
void SetPasswordSeed(const std::string& seed);
const std::string& PasswordSeed();

// The DES key derived from a seed: the first 8 characters of the upper-case MD5 hex digest of
// the first n bytes of the seed's UTF-16LE form, n being its length in characters.
std::string DerivePasswordKey(const std::string& seed);

} // namespace corvessa
