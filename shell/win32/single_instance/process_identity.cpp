/*
 * Reads a process's user SID, integrity level and image path from its token, and decides whether
 * two processes are the same program run by the same user. process_identity and
 * current_process_identity both build a ProcessIdentity through identity_of. is_peer_instance
 * judges a target to hand over to, while refusal_of and accepts_sender judge a sender and name the
 * first reason to turn it away. Images match by a case-insensitive path or by volume and file
 * index.
 */
#include "shell/win32/single_instance/process_identity.h"

#include <sddl.h>

#include <algorithm>
#include <tuple>

#include "shell/win32/handles.h"

namespace shell::win32 {
namespace {

std::vector<BYTE> token_information(HANDLE token, TOKEN_INFORMATION_CLASS which) {
  DWORD size = 0;
  // The first call, with no buffer, only asks for the size; a zero size means the query failed,
  // and an empty vector stands for failure to every caller below.
  GetTokenInformation(token, which, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> data(size);
  if (!GetTokenInformation(token, which, data.data(), size, &size)) return {};
  return data;
}

std::vector<BYTE> sid_bytes(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* first = static_cast<const BYTE*>(sid);
  return {first, first + GetLengthSid(sid)};
}

std::optional<DWORD> integrity_rid(HANDLE token) {
  const std::vector<BYTE> data = token_information(token, TokenIntegrityLevel);
  if (data.size() < sizeof(TOKEN_MANDATORY_LABEL)) return std::nullopt;
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(data.data());
  PSID sid = label->Label.Sid;
  // The last sub-authority of the label SID is the level's RID, e.g. SECURITY_MANDATORY_MEDIUM_RID
  // for a normal process; a SID with no sub-authorities gives nothing.
  if (sid == nullptr || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return std::nullopt;
  return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1U);
}

std::optional<ProcessIdentity> identity_of(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
  const UniqueHandle token(raw_token);

  ProcessIdentity identity;
  const std::vector<BYTE> user = token_information(token.get(), TokenUser);
  if (user.size() < sizeof(TOKEN_USER)) return std::nullopt;
  identity.user = sid_bytes(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  if (identity.user.empty()) return std::nullopt;
  const auto integrity = integrity_rid(token.get());
  if (!integrity) return std::nullopt;
  identity.integrity = *integrity;

  // 32768 characters holds the longest extended path; on success length holds the characters
  // written without the terminator, so the resize trims the rest.
  std::wstring image(32768, L'\0');
  auto length = static_cast<DWORD>(image.size());
  if (!QueryFullProcessImageNameW(process, 0, image.data(), &length)) return std::nullopt;
  image.resize(length);
  identity.image = std::move(image);
  return identity;
}

// The volume and index of a file, which are the same for every path that names it.
std::optional<std::tuple<DWORD, DWORD, DWORD>> file_id(const std::wstring& path) {
  const HANDLE opened = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const UniqueHandle file(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return std::tuple{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// An ordinal comparison that ignores case settles most equal paths cheaply. Otherwise both files
// are opened and their volume and index compared, so differently spelled paths to one file still
// match; if either file cannot be opened, the answer is false.
bool same_file(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  if (CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                           static_cast<int>(b.size()), TRUE) == CSTR_EQUAL) {
    return true;
  }
  const auto first = file_id(a);
  return first && first == file_id(b);
}

}  // namespace

std::optional<ProcessIdentity> process_identity(DWORD process_id) {
  // Limited query rights are what a process may ask of one at a higher integrity level.
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return std::nullopt;
  return identity_of(process.get());
}

std::optional<ProcessIdentity> current_process_identity() {
  return identity_of(GetCurrentProcess());
}

bool is_peer_instance(const ProcessIdentity& own, const ProcessIdentity& other) {
  // An elevated launch hands over to the player's normal instance: the record is only bytes, it
  // carries none of the elevated process's rights, and the login it holds is for the session that
  // instance runs. Never to a process below the normal level (a sandboxed one).
  const DWORD lowest = std::min<DWORD>(own.integrity, SECURITY_MANDATORY_MEDIUM_RID);
  return own.user == other.user && other.integrity >= lowest && same_file(own.image, other.image);
}

std::string_view refusal_of(const ProcessIdentity& own, const ProcessIdentity& sender) {
  // The checks run in a fixed order, so the name returned is that of the first failing one; an
  // empty own user refuses every sender, and an empty view means accepted.
  if (own.user.empty() || own.user != sender.user) return "another-user";
  if (sender.integrity < SECURITY_MANDATORY_MEDIUM_RID) return "below-medium";
  if (!same_file(own.image, sender.image)) return "other-program";
  return {};
}

bool accepts_sender(const ProcessIdentity& own, const ProcessIdentity& sender) {
  return refusal_of(own, sender).empty();
}

// Returns the user SID in its string form, or an empty string on any failure; the text
// ConvertSidToStringSidW allocates is copied and then released with LocalFree.
std::wstring current_user_sid() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return {};
  const UniqueHandle token(raw_token);
  const std::vector<BYTE> user = token_information(token.get(), TokenUser);
  if (user.size() < sizeof(TOKEN_USER)) return {};
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text)) {
    return {};
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace shell::win32
