#pragma once

#include <QString>

struct StoreConnection;

// The repository file's tables: made in a new file, brought up to date in an older one, and
// a file of another program or of a newer server refused.
class StoreSchema
{
public:
    // The lists whose replies the store keeps within the editor's bounds, as list_totals
    // names them: each entry keeps the bytes it adds to its list's reply, and list_totals the
    // sums, for everyone (uid -1) and by user, kept up to date by triggers.
    enum List
    {
        PatchList = 0,
        BlockList = 1,
        PatchComments = 2, // owner: the patch
        BlockComments = 3  // owner: the block
    };
    static const char* listRoot(List list);

    // On the connection that opens the store; false with the reason when the file cannot be
    // used.
    static bool ready(StoreConnection& c, QString* error);

private:
    static bool create(StoreConnection& c, QString* error);
    static bool upgrade(StoreConnection& c, QString* reason);
};
