#include "platform/db/DatabaseFile.h"

#include "platform/db/ContentError.h"
#include "platform/db/Schema.h"
#include "platform/db/SqliteError.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>

namespace db {
namespace {

using Reason = OpenError::Reason;

constexpr char sqliteMagic[] = "SQLite format 3";  // 15 characters and the terminating NUL: 16 bytes
constexpr std::size_t headerSize = 100;
// Header bytes 18 and 19 (the file format's write and read versions) are 2 in WAL mode.
constexpr std::size_t writeVersionOffset = 18;
constexpr std::size_t readVersionOffset = 19;

OpenError refuse(const std::string& path, Reason reason, std::string detail = {}) {
    return OpenError{path, reason, std::move(detail)};
}

// Maps a failed SQLite call while checking or preparing the file to the reason the user reads.
OpenError classify(const std::string& path, const SqliteError& error) {
    switch (error.code() & 0xff) {
    case SQLITE_NOTADB: return refuse(path, Reason::notSqlite, error.what());
    case SQLITE_CORRUPT: return refuse(path, Reason::damaged, error.what());
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return refuse(path, Reason::cannotOpen, std::string("it is in use: ") + error.what());
    case SQLITE_READONLY: return refuse(path, Reason::readOnly, error.what());
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_AUTH:
    case SQLITE_FULL: return refuse(path, Reason::cannotOpen, error.what());
    default: return refuse(path, Reason::failed, error.what());
    }
}

// What the file system says about the path before SQLite sees it.
struct FileFacts {
    bool exists = false;
    std::size_t headerBytes = 0;  // bytes read from the start of the file, at most headerSize
    unsigned char header[headerSize] = {};
};

std::optional<OpenError> inspect(const std::string& path, FileFacts& facts) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return refuse(path, Reason::cannotOpen, std::strerror(errno));
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        std::error_code ignored;
        if (!parent.empty() && !std::filesystem::is_directory(parent, ignored)) {
            return refuse(path, Reason::cannotOpen, "the folder \"" + parent.string() + "\" does not exist");
        }
        return std::nullopt;  // a new database
    }
    facts.exists = true;
    if (!S_ISREG(info.st_mode)) return refuse(path, Reason::cannotOpen, "it is not a regular file");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse(path, Reason::cannotOpen, std::strerror(errno));
    ssize_t total = 0;
    while (total < static_cast<ssize_t>(headerSize)) {
        ssize_t n = ::read(fd, facts.header + total, headerSize - static_cast<std::size_t>(total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            ::close(fd);
            return refuse(path, Reason::cannotOpen, std::strerror(saved));
        }
        if (n == 0) break;
        total += n;
    }
    ::close(fd);
    facts.headerBytes = static_cast<std::size_t>(total);
    // An empty file is an empty database to SQLite too; anything else must carry the header.
    if (facts.headerBytes > 0 &&
        (facts.headerBytes < headerSize || std::memcmp(facts.header, sqliteMagic, sizeof sqliteMagic) != 0)) {
        return refuse(path, Reason::notSqlite);
    }
    // SQLite would open a file it cannot write for reading only, and every change would
    // then fail; such a file is refused instead.
    if (::access(path.c_str(), W_OK) != 0) return refuse(path, Reason::readOnly, std::strerror(errno));
    return std::nullopt;
}

// What opening may leave beside the database: SQLite's "-wal" and "-shm" (a read-only
// connection makes them and leaves them behind) and, for a new database, the file itself.
// A refused file gets rid of those that were not there before. A "-wal" that holds anything
// is kept: someone else wrote it.
class Traces {
public:
    explicit Traces(const std::string& path)
        : path_(path), hadWal_(exists(path + "-wal")), hadShm_(exists(path + "-shm")) {}

    void madeFile() { madeFile_ = true; }

    void remove() const {
        std::error_code ignored;
        if (madeFile_) {
            for (const char* suffix : {"-wal", "-shm", "-journal", ""}) std::filesystem::remove(path_ + suffix, ignored);
            return;
        }
        std::string wal = path_ + "-wal";
        if (!hadWal_ && std::filesystem::file_size(wal, ignored) == 0) std::filesystem::remove(wal, ignored);
        if (!hadShm_ && !exists(wal)) std::filesystem::remove(path_ + "-shm", ignored);
    }

private:
    static bool exists(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }

    std::string path_;
    bool hadWal_;
    bool hadShm_;
    bool madeFile_ = false;
};

// The checks made on a read-only connection, so nothing is written to a file that fails them.
struct Contents {
    bool blank = false;  // an SQLite database with nothing in it: safe to set up
    int version = 0;
};

// The integrity check: reads every page once, so a damaged file is refused before
// anything is written into it.
std::optional<OpenError> checkIntegrity(const std::string& path, Connection& connection) {
    Statement integrity = connection.prepare("PRAGMA quick_check(1)");
    if (integrity.step()) {
        std::string verdict = integrity.text(0);
        if (verdict != "ok") {
            // "*** in database main ***\nPage 94: free space corruption": one line, without the banner.
            constexpr std::string_view banner = "*** in database main ***\n";
            if (verdict.starts_with(banner)) verdict.erase(0, banner.size());
            std::replace(verdict.begin(), verdict.end(), '\n', ' ');
            return refuse(path, Reason::damaged, verdict);
        }
    }
    return std::nullopt;
}

// The checks that read only a few pages; the integrity check is left to the caller.
std::optional<OpenError> check(const std::string& path, Connection& connection, Contents& contents) {
    std::int64_t applicationId = connection.pragmaInteger("application_id");
    std::int64_t version = connection.pragmaInteger("user_version");
    Statement objects = connection.prepare("SELECT count(*) FROM sqlite_schema");
    std::int64_t objectCount = objects.step() ? objects.int64(0) : 0;

    if (objectCount == 0 && applicationId == 0 && version == 0) {
        contents.blank = true;
        return std::nullopt;
    }
    if (applicationId != Schema::applicationId) {
        return refuse(path, Reason::foreign, "an SQLite database of another application");
    }
    if (version > Schema::currentVersion) {
        return refuse(path, Reason::newerSchema,
                      "schema version " + std::to_string(version) + "; this version of Domivo reads up to " +
                          std::to_string(Schema::currentVersion));
    }
    if (version < 1) return refuse(path, Reason::damaged, "schema version " + std::to_string(version));

    Statement hasMeta = connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'meta'");
    if (!hasMeta.step()) return refuse(path, Reason::foreign, "it has no meta table");
    Statement format = connection.prepare("SELECT value FROM meta WHERE key = 'format'");
    if (!format.step() || format.text(0) != Schema::formatTag) {
        return refuse(path, Reason::foreign, "its meta table does not name the Domivo home format");
    }

    contents.version = static_cast<int>(version);
    return std::nullopt;
}

// Runs the integrity check on its own connection and thread; any SQLite failure becomes
// the refusal it stands for.
std::future<std::optional<OpenError>> checkIntegrityAside(const std::string& path, Connection connection) {
    return std::async(std::launch::async, [path, connection = std::move(connection)]() mutable {
        try {
            return checkIntegrity(path, connection);
        } catch (const SqliteError& error) {
            return std::optional<OpenError>(classify(path, error));
        }
    });
}

// Runs the caller's reading of the contents; what it cannot read refuses the file.
std::optional<OpenError> readContents(const std::string& path, const DatabaseFile::Reader& read,
                                      Connection& connection) {
    try {
        read(connection);
        return std::nullopt;
    } catch (const ContentError& error) {
        return refuse(path, Reason::damaged, error.what());
    } catch (const SqliteError& error) {
        return classify(path, error);
    } catch (const std::exception& error) {
        return refuse(path, Reason::failed, error.what());
    }
}

// WAL, synchronous=FULL and foreign keys, on a connection that can write.
void configure(Connection& connection, bool inMemory) {
    connection.setBusyTimeout(DatabaseFile::busyTimeoutMilliseconds);
    if (!inMemory) {
        std::string mode = connection.pragmaText("journal_mode = WAL");
        if (mode != "wal") throw SqliteError(SQLITE_ERROR, "the file cannot use write-ahead logging (mode " + mode + ")");
    }
    if (!inMemory && connection.readOnly()) throw SqliteError(SQLITE_READONLY, "SQLite can only read it");
    // FULL: a commit is on disk (WAL synced) before COMMIT returns, so a confirmed change
    // survives a crash or a power cut.
    connection.exec("PRAGMA synchronous = FULL");
    connection.exec("PRAGMA foreign_keys = ON");
}

// The checks and the setting up of an existing or new file (whose lock the caller holds), or
// of a database in memory. Every connection it opens is closed when it returns, but the one
// it hands back.
base::Result<Connection, OpenError> openLocked(const std::string& path, const FileFacts& facts,
                                               const DatabaseFile::Reader& readWhileChecking) {
    bool inMemory = path == ":memory:";
    std::string name = DatabaseFile::sqliteFileName(path);
    Contents contents;
    if (!inMemory) {
        if (facts.exists) {
            Connection reader;
            try {
                reader = Connection::open(name, Connection::Mode::readOnly);
                if (auto refused = check(path, reader, contents)) return base::failure(*refused);
            } catch (const SqliteError& error) {
                return base::failure(classify(path, error));
            }
            // Setting up a file already in WAL mode and of the current schema writes nothing
            // to it, so it may be opened and read while the integrity check runs.
            bool untouchedByOpening = !contents.blank && contents.version == Schema::currentVersion &&
                                      facts.header[writeVersionOffset] == 2 && facts.header[readVersionOffset] == 2;
            if (readWhileChecking && untouchedByOpening) {
                auto verdict = checkIntegrityAside(path, std::move(reader));
                base::Result<Connection, OpenError> opened = base::failure(refuse(path, Reason::failed));
                try {
                    Connection connection = Connection::open(name, Connection::Mode::readWrite);
                    configure(connection, false);
                    opened = std::move(connection);
                } catch (const SqliteError& error) {
                    opened = base::failure(classify(path, error));
                } catch (const std::exception& error) {
                    opened = base::failure(refuse(path, Reason::failed, error.what()));
                }
                std::optional<OpenError> unreadable;
                if (opened) unreadable = readContents(path, readWhileChecking, *opened);
                // The verdict comes first: a damaged file is refused as damaged, even when
                // reading it failed for that same reason.
                if (auto refused = verdict.get()) return base::failure(*refused);
                if (unreadable) return base::failure(*unreadable);
                return opened;
            }
            try {
                if (auto refused = checkIntegrity(path, reader)) return base::failure(*refused);
            } catch (const SqliteError& error) {
                return base::failure(classify(path, error));
            }
            // The home is read before the file is set up for writing, so a home that cannot
            // be read leaves it as it was.
            if (readWhileChecking && !contents.blank && contents.version == Schema::currentVersion) {
                if (auto unreadable = readContents(path, readWhileChecking, reader)) return base::failure(*unreadable);
            }
        }
    }
    try {
        Connection connection =
            Connection::open(name, facts.exists ? Connection::Mode::readWrite : Connection::Mode::readWriteCreate);
        configure(connection, inMemory);
        if (inMemory || !facts.exists || contents.blank) {
            Schema::create(connection);
        } else if (contents.version < Schema::currentVersion) {
            Schema::migrate(connection, contents.version);
        }
        return connection;
    } catch (const SqliteError& error) {
        return base::failure(classify(path, error));
    } catch (const std::exception& error) {
        return base::failure(refuse(path, Reason::failed, error.what()));
    }
}

}  // namespace

std::string DatabaseFile::sqliteFileName(const std::string& path) {
    if (path == ":memory:" || path.empty() || path.front() == '/') return path;
    return "./" + path;
}

base::Result<DatabaseFile::Opened, OpenError> DatabaseFile::open(const std::string& path,
                                                                const Reader& readWhileChecking) {
    if (path.empty()) return base::failure(refuse(path, Reason::cannotOpen, "no file name was given"));
    FileFacts facts;
    if (path == ":memory:") {
        auto opened = openLocked(path, facts, readWhileChecking);
        if (!opened) return base::failure(std::move(opened).error());
        return Opened{DatabaseLock(), std::move(opened).value()};
    }
    if (auto refused = inspect(path, facts)) return base::failure(*refused);
    auto locked = DatabaseLock::acquire(path);
    if (!locked) return base::failure(std::move(locked).error());

    Traces traces(path);
    if (!facts.exists) {
        // Made here, private to the user, before SQLite makes it readable by others; its
        // "-wal" and "-shm" take the same mode.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            traces.madeFile();
        } else if (errno == EEXIST) {
            // Made meanwhile, by the process that held the lock before us.
            if (auto refused = inspect(path, facts)) return base::failure(*refused);
        } else {
            return base::failure(refuse(path, Reason::cannotOpen, std::strerror(errno)));
        }
    }
    auto opened = openLocked(path, facts, readWhileChecking);
    if (!opened) {
        traces.remove();  // every connection is closed by now
        return base::failure(std::move(opened).error());
    }
    return Opened{std::move(locked).value(), std::move(opened).value()};
}

}  // namespace db
