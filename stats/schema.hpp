#pragma once
// The statistics database's one schema text, its fingerprint (kept in the
// file's user_version), and the columns an upgrade adds in older files.
#include <array>
#include <cstdint>
#include <string_view>

namespace stats {

// Run once, as one batch, on a file whose user_version is 0. Any edit,
// comments and spacing included, gives a new fingerprint.
extern const std::string_view SCHEMA_SQL;

// FNV-1a 64 of the text, low 32 bits read as signed, absolute value without
// overflow, 0 taken as 1. So 0 always means "never stamped".
std::int64_t schema_fingerprint(std::string_view schema_text);

struct MigrationColumn {
    std::string_view name;
    std::string_view declaration;
};

// Added to match_players, in this order, where a file lacks them.
inline constexpr std::array<MigrationColumn, 13> MIGRATION_COLUMNS{{
    {"clutch_1v1_att", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v2_att", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v3_att", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v4_att", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v5_att", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v1_won", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v2_won", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v3_won", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v4_won", "INTEGER NOT NULL DEFAULT 0"},
    {"clutch_1v5_won", "INTEGER NOT NULL DEFAULT 0"},
    {"crosshair_deg_sum", "REAL NOT NULL DEFAULT 0"},
    {"crosshair_samples", "INTEGER NOT NULL DEFAULT 0"},
    {"wallbang_kills", "INTEGER NOT NULL DEFAULT 0"},
}};

}  // namespace stats
