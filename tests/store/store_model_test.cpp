// Random sequences of list loads, reads, saves, moves and deletes against a model of what the
// store must hold, the file closed and opened again between steps. Texts carry odd bytes: NUL,
// invalid UTF-8, four-byte characters, a large note now and then.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "store/note_store.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

// Each operation draws its arguments, makes the call on the store, requires it to report Written,
// then applies the expected effect to m_notes. The map outlives each opened store, so it also
// tells what the file must still hold after reopening.
class StoreModel {
public:
    explicit StoreModel(unsigned seed) : m_random(seed) {}

    void step(NoteStore& store) {
        switch (pick(5)) {
            case 0:
                listNotebooks(store);
                break;
            case 1:
            case 2:
                listNotes(store);
                break;
            case 3:
                putText(store);
                break;
            case 4:
                remove(store);
                break;
        }
    }

    // In ascending id order, as the map keeps it. The comparison is between vectors, so the store
    // has to return its notes in that order too.
    std::vector<StoredNote> expected() const {
        std::vector<StoredNote> all;
        for (const auto& [id, note] : m_notes) {
            all.push_back(note);
        }
        return all;
    }

private:
    // Gives 0 to n - 1; n must be positive.
    int pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
    std::string notebookId() { return "nb" + std::to_string(pick(4)); }
    // Only 25 ids over 4 notebooks, so steps often meet the same note again and replace, move or
    // delete it.
    std::string noteId() { return std::to_string(1000 + pick(25)); }

    std::string oddText() {
        // The piece with a NUL needs its explicit length 4; built from the bare literal it would
        // end at the NUL and be empty.
        static const std::string pieces[] = {
            "正文",        "Qt 信号", std::string("\0nul", 4), "\xff\xfe broken",         "😀𠀀",
            "\"NEAR*-:\"", "\r\n\t",  "ｆｕｌｌ１２３",        "'); DROP TABLE notes; --"};
        std::string text;
        const int count = pick(6);
        for (int i = 0; i < count; ++i) {
            text += pieces[pick(static_cast<int>(std::size(pieces)))];
        }
        if (pick(20) == 0) {
            text += std::string(40000, 'L');
        }
        return text;
    }

    void listNotebooks(NoteStore& store) {
        std::vector<StoredNotebook> list;
        for (int i = 0; i < 4; ++i) {
            if (pick(5) != 0) {
                list.push_back({"nb" + std::to_string(i), oddText()});
            }
        }
        // On failure ASSERT_EQ returns from this helper only, leaving the model as it was before
        // the step.
        ASSERT_EQ(store.putNotebooks(list), StoreWrite::Written);
        // A notebook missing from the list takes its notes with it, including notes that putText
        // placed in a notebook no list had named.
        std::erase_if(m_notes, [&](const auto& entry) {
            return std::none_of(list.begin(), list.end(), [&](const StoredNotebook& notebook) {
                return notebook.id == entry.second.notebookId;
            });
        });
    }

    void listNotes(NoteStore& store) {
        const std::string notebook = notebookId();
        std::vector<NoteListing> list;
        std::map<std::string, bool> listed;
        // May be 0: an empty list removes all the notebook's notes.
        for (int i = pick(8); i > 0; --i) {
            const std::string id = noteId();
            // Each id appears once per list, so the expected title and counter are never
            // ambiguous.
            if (listed[id]) {
                continue;
            }
            listed[id] = true;
            list.push_back({id, oddText(),
                            pick(3) == 0 ? std::nullopt : std::optional<std::int64_t>(pick(50))});
        }
        ASSERT_EQ(store.putNoteList(notebook, list), StoreWrite::Written);
        // Only this notebook's notes can go. If nb1 holds 1003 and its new list has just 1007,
        // 1003 is erased, while a 1007 held by nb2 stays and is moved below.
        std::erase_if(m_notes, [&](const auto& entry) {
            return entry.second.notebookId == notebook && !listed[entry.first];
        });
        for (const NoteListing& listing : list) {
            // A known note keeps its content, contentCounter and fetchedAt; a new one has none
            // yet. The counter is overwritten even when the listing has no value.
            StoredNote& note = m_notes[listing.id];
            note.id = listing.id;
            note.notebookId = notebook;
            note.title = listing.title;
            note.counter = listing.counter;
        }
    }

    void putText(NoteStore& store) {
        const NoteText text{noteId(),
                            notebookId(),
                            oddText(),
                            oddText(),
                            pick(3) == 0 ? std::nullopt : std::optional<std::int64_t>(pick(50)),
                            1700000000 + pick(1000)};
        ASSERT_EQ(store.putNote(text), StoreWrite::Written);
        StoredNote& note = m_notes[text.id];
        note.id = text.id;
        note.notebookId = text.notebookId;
        note.title = text.title;
        // Without a counter the listed one stays, but contentCounter is cleared: a note listed at
        // 12 keeps counter 12 while its text's counter becomes empty.
        if (text.counter) {
            note.counter = text.counter;
        }
        note.content = text.content;
        note.contentCounter = text.counter;
        note.fetchedAt = text.fetchedAt;
    }

    void remove(NoteStore& store) {
        const std::string id = noteId();
        // The id may not exist; the store must report Written all the same.
        ASSERT_EQ(store.removeNote(id), StoreWrite::Written);
        m_notes.erase(id);
    }

    std::mt19937 m_random;
    std::map<std::string, StoredNote> m_notes;
};

TEST(NoteStoreModel, RandomStepsAgreeWithTheModelAcrossReopenings) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::TempDir home;
        const auto file = home.path() / "store.sqlite";
        StoreModel model(seed);
        for (int step = 0; step < 60; ++step) {
            // Closed at the end of each round, so the next step starts from what reached the file.
            // Only step 0 may create it.
            OpenedStore opened = openNoteStore(file);
            ASSERT_EQ(opened.how, step == 0 ? StoreOpening::Created : StoreOpening::Opened);
            model.step(*opened.store);
            // Compared after each step, so a failure names the first step where the two differ.
            ASSERT_EQ(opened.store->notes(), model.expected()) << "after step " << step;
        }
    }
}

}  // namespace
}  // namespace nivra
