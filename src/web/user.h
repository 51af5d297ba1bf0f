#pragma once
// Web user accounts in "/ombrix_data/auth.user": one "name:password field"
// line per user, the field a salted PBKDF2 hash. A field in another form (a
// file written by hand) is the password itself until the next save hashes it.
#include "core/types.h"

constexpr u32 USER_MAX = 10;
constexpr u32 USER_NAME_MIN = 2;
constexpr u32 USER_NAME_MAX = 20;
constexpr u32 USER_FIELD_LEN = 128;  // a hash outgrows the 20 characters of a password

constexpr u32 USER_ERR_LENGTH = 1026;
constexpr u32 USER_ERR_EXIST = 1027;
constexpr u32 USER_ERR_NOT_EXIST = 1028;
constexpr u32 USER_ERR_FULL = 1029;
constexpr u32 USER_ERR_FILE = 1030;
constexpr u32 USER_ERR_PASSWORD = 1031;

constexpr const char *USER_FILE = "/ombrix_data/auth.user";
// Ten lines of a name and a hashed field fit many times over; a larger file
// is not read.
constexpr u32 USER_FILE_MAX = 64 * 1024;

struct User_st {
    char acName[USER_NAME_MAX + 1];
    char acPasswd[USER_FIELD_LEN];
    u8 u8Used;
};

u32 user_LoadUser();
u32 user_SaveUser();
u32 user_CheckUser(const char *name, const char *password);
u32 user_AddUser(const char *name, const char *password);
u32 user_ModifyUser(const char *name, const char *password);
u32 user_DelUser(const char *name);
int user_FindUser(const char *name);
// Copies the records with their password fields empty; count gets the number loaded.
u32 user_ShowUser(User_st *out, u32 capacity, u32 *count);

u32 web_CheckUser(const char *name, const char *password);
u32 web_RegistUser(const char *name, const char *password);
u32 web_ModifyPasswd(const char *name, const char *password);
u32 web_DelUser(const char *name);
u32 web_ShowUser(User_st *out, u32 capacity, u32 *count);

// The stored form of a password: "pbkdf2-sha256$<rounds>$<salt hex>$<hash hex>".
// Empty on a failure of the random source.
bool user_HashPassword(const char *password, char *field, u32 size);
// Whether a field is in the hashed form.
bool user_IsHashedField(const char *field);
