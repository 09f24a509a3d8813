/*
 * Shows a file browser in a desktop window of its own and hands the chosen files to a callback, an
 * empty array standing for a cancelled choice. The inner panel keeps the folder shown and its
 * listing, and decides on each confirmation whether to enter a folder, show a note or answer. The
 * window around it finds the starting folder, fits itself to the screen and delivers the answer at
 * most once. Windows made by show belong to a shared list, while the opener holds only a keeper
 * whose release posts a message that closes the window. An answer posts the same closing message,
 * so either may come first.
 */
#include "plugin/FileBrowserWindow.h"

#include "common/SystemPaths.h"

namespace
{
bool hasBrowserFlag (int browserFlags, int flag)
{
    return (browserFlags & flag) != 0;
}

// "Supported filetypes: .a, .b" for the patterns "*.a;*.b"; empty when any file goes.
juce::String describeFileTypes (const juce::String& patterns)
{
    juce::StringArray wildcards;
    // Either separator splits, though not inside double quotes. Trimming comes before the removal,
    // so that a blank between two separators is dropped as well.
    wildcards.addTokens (patterns, ";,", "\"");
    wildcards.trim();
    wildcards.removeEmptyStrings();
    juce::StringArray types;

    for (const auto& wildcard : wildcards)
    {
        // One wildcard that takes everything makes the others pointless: "*.wav;*" gives an empty
        // text.
        if (wildcard == "*" || wildcard == "*.*")
            return {};

        // "*.wav" becomes ".wav", while a pattern of another form, such as "take?.wav", stays
        // whole.
        types.add (wildcard.startsWith ("*.") ? wildcard.substring (1) : wildcard);
    }

    return types.isEmpty() ? juce::String() : "Supported filetypes: " + types.joinIntoString (", ");
}

// The path as it fits the width, cut at its start so that the last folder's name
// shows: "…/parent/folder", or the folder's name's end alone when even that is too wide.
juce::String fitPathAtItsStart (const juce::String& path, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (path) <= width)
        return path;

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    // Goes from the longest cut to the shortest, starting past a leading slash: "/home/user/music"
    // is tried as "…/user/music", then as "…/music".
    for (auto slash = path.indexOfChar (1, '/'); slash > 0; slash = path.indexOfChar (slash + 1, '/'))
        if (const auto cut = ellipsis + path.substring (slash); font.getStringWidthFloat (cut) <= width)
            return cut;

    // Not even the last folder's name fits whole, so it loses one character at a time from its
    // start: "…music", "…usic" and so on.
    for (auto start = path.lastIndexOfChar ('/') + 1; start < path.length(); ++start)
        if (const auto cut = ellipsis + path.substring (start); font.getStringWidthFloat (cut) <= width)
            return cut;

    return ellipsis;
}

// Room kept free around the window for the frame the window manager draws (a title
// bar above, thin edges elsewhere), in desktop units: its real size is known only
// once the window manager has framed the window.
const juce::BorderSize<int> frameAllowance { 40, 8, 8, 8 };

// The smallest panel whose controls all show: the path, a few rows of the list, the
// note, the buttons and a name to type.
constexpr int minimumWidth = 360;
// The fixed strips and gaps in Panel::resized take 106 of this height, which leaves 114 for the
// list: five rows of 22.
constexpr int minimumHeight = 220;

struct Placement
{
    juce::Rectangle<int> bounds; // in the window's own units
    // The whole scale, with the desktop's own already multiplied in.
    float scale;
};

// A window of that size drawn at that scale, centred in the screen's area (desktop
// units, at the desktop's scale): the scale lowered only where the smallest size
// would not fit, the size lowered to the room there is.
Placement placeOnScreen (juce::Rectangle<int> screenArea, juce::Point<int> size, float scale, float desktopScale)
{
    auto room = frameAllowance.subtractedFrom (screenArea);

    // On an area smaller than the frame allowance nothing would be left, so the frame is ignored
    // there.
    if (room.isEmpty())
        room = screenArea;

    const auto area = room.toFloat();

    // Desktop units per unit of the window's own; a window too small to use is not
    // worth drawing smaller still.
    const auto fitting = juce::jmin (area.getWidth() / (float) minimumWidth, area.getHeight() / (float) minimumHeight);
    // For an area of 1280 by 720 at the origin, a wanted scale of 2 and a desktop scale of 1, the
    // room is 1264 by 672 and fitting is about 3.05, so the ratio stays 2. A size of 560 by 420
    // then becomes 560 by 336, placed at 40, 20.
    const auto ratio = juce::jmax (0.25f, juce::jmin (scale / desktopScale, fitting));

    // The near edges round up and the far edges down, so that whole units never reach outside the
    // room.
    const auto left = (int) std::ceil (area.getX() / ratio);
    const auto top = (int) std::ceil (area.getY() / ratio);
    const auto right = (int) std::floor (area.getRight() / ratio);
    const auto bottom = (int) std::floor (area.getBottom() / ratio);
    // The inner jmax keeps the upper limit from falling below the lower one when rounding leaves
    // no whole unit.
    const auto width = juce::jlimit (1, juce::jmax (1, right - left), size.x);
    const auto height = juce::jlimit (1, juce::jmax (1, bottom - top), size.y);
    // Rounding the centre can push the window one unit past an edge, which the limits take back.
    // The left and top limits are applied last and win if both cannot hold.
    const auto x = juce::jmax (left, juce::jmin (right - width, juce::roundToInt (area.getCentreX() / ratio - (float) width / 2.0f)));
    const auto y = juce::jmax (top, juce::jmin (bottom - height, juce::roundToInt (area.getCentreY() / ratio - (float) height / 2.0f)));
    return { { x, y, width, height }, ratio * desktopScale };
}

// Empty when there is no display; the window's constructor then places itself by the panel's own
// size.
juce::Rectangle<int> mainScreenArea()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}
} // namespace

// The window's content and its list's model in one. Row numbers are indices into listing.entries,
// so the listing and the list have to change together, as they do in showFolder. When saving, the
// typed name decides the answer; otherwise the selected rows do.
class FileBrowserWindow::Panel : public juce::Component, private juce::ListBoxModel
{
public:
    // Runs while the window is still being initialised, so the window is only remembered here and
    // not called. If the flags ask for neither files nor folders, files are what can be chosen.
    Panel (FileBrowserWindow& w, const juce::String& filePatterns, int browserFlags)
        : window (w),
          patterns (filePatterns),
          saving (hasBrowserFlag (browserFlags, juce::FileBrowserComponent::saveMode)),
          folders (hasBrowserFlag (browserFlags, juce::FileBrowserComponent::canSelectDirectories)),
          files (hasBrowserFlag (browserFlags, juce::FileBrowserComponent::canSelectFiles) || ! folders),
          warnAboutOverwriting (hasBrowserFlag (browserFlags, juce::FileBrowserComponent::warnAboutOverwriting))
    {
        list.setModel (this);
        list.setMultipleSelectionEnabled (! saving && hasBrowserFlag (browserFlags, juce::FileBrowserComponent::canSelectMultipleItems));
        list.setRowHeight (22);
        upButton.onClick = [this]
        { showFolder (folder.getParentDirectory()); };
        cancelButton.onClick = [this]
        { window.cancel(); };
        okButton.setButtonText (saving ? "Save" : (files ? "Open" : "Choose"));
        okButton.onClick = [this]
        { confirm(); };
        nameEditor.setTextToShowWhenEmpty ("File name", juce::Colours::grey);
        fileTypesLabel.setText (saving ? juce::String() : describeFileTypes (patterns), juce::dontSendNotification);
        nameEditor.onReturnKey = [this]
        { confirm(); };
        // Keeps the label from squeezing its text, since fitPathAtItsStart measures the path at
        // its normal width.
        pathLabel.setMinimumHorizontalScale (1.0f);

        for (auto* c : std::initializer_list<juce::Component*> { &pathLabel, &upButton, &list, &noteLabel, &fileTypesLabel, &cancelButton,
                                                                 &okButton })
            addAndMakeVisible (c);

        addChildComponent (nameEditor);
        nameEditor.setVisible (saving);
        // Comes last because it triggers resized, which lays out the children added above. The
        // window's constructor also takes this as the size it wants on screen.
        setSize (560, 420);
    }

    // Detached first, so that the list cannot call its model while the panel's members are being
    // destroyed.
    ~Panel() override { list.setModel (nullptr); }

    void showFolder (const juce::File& newFolder)
    {
        folder = newFolder;
        // When only folders can be chosen the file patterns play no part, as the files read are
        // erased just below.
        listing = FolderListing::read (folder, files ? patterns : juce::String ("*"));

        if (! files)
            listing.entries.erase (std::remove_if (listing.entries.begin(), listing.entries.end(), [] (const auto& e)
                                                   { return ! e.isFolder; }),
                                   listing.entries.end());

        showPath();
        // Done before updateContent, so that a row selected in the old folder is not taken for the
        // entry with the same number in the new one.
        list.deselectAllRows();
        list.updateContent();
        list.repaint();

        // Each branch sets the note, so a message left by confirm does not outlast the folder it
        // was about.
        if (! listing.opened)
            setNote ("This folder cannot be read.");
        else if (listing.namesNotText == 1)
            setNote ("1 name is not shown: it is not UTF-8 text.");
        else if (listing.namesNotText > 1)
            setNote (juce::String (listing.namesNotText) + " names are not shown: they are not UTF-8 text.");
        else
            setNote ({});
    }

    juce::StringArray getShownNames() const
    {
        juce::StringArray names;

        for (const auto& entry : listing.entries)
            names.add (entry.name + (entry.isFolder ? "/" : ""));

        return names;
    }

    void selectNames (const juce::StringArray& names)
    {
        list.deselectAllRows();

        // Compares bare names, so a folder shown as "takes/" is found as "takes". Matches add to
        // the selection; where the list allows a single row, the last match stays.
        for (int row = 0; row < (int) listing.entries.size(); ++row)
            if (names.contains (listing.entries[(size_t) row].name))
                list.selectRow (row, false, false);
    }

    // Ends in one of three ways: another folder is shown, a note says what is lacking, or the
    // window answers. The buttons, the Return key, a double click and the window's own confirm all
    // come through here.
    void confirm()
    {
        if (saving)
        {
            // A name is a name in the folder shown; one ending in "/" names a folder there.
            auto name = nameEditor.getText().trim();
            const auto typedAsFolder = name.endsWithChar ('/');
            // "takes/" becomes "takes", and a lone "/" becomes empty and is refused below.
            name = name.trimCharactersAtEnd ("/");

            // Refusing inner slashes and the two dot names keeps the file directly inside the
            // folder shown.
            if (name.isEmpty() || name.containsChar ('/') || name == "." || name == "..")
            {
                setNote ("Type a name for the file.");
                return;
            }

            const auto file = FolderListing::childOf (folder, name);

            // An existing folder is entered whether or not a slash was typed after its name.
            if (file.isDirectory())
            {
                // The text named the folder; left in place, the next Save would use it as a file
                // name inside that folder.
                nameEditor.clear();
                showFolder (file);
                return;
            }

            if (typedAsFolder)
            {
                setNote ("There is no folder \"" + name + "\" here.");
                return;
            }

            // The first press only remembers the file and warns; a second press for the same file
            // goes through. Another existing name gets a warning of its own.
            if (warnAboutOverwriting && file.exists() && warnedFor != file)
            {
                warnedFor = file;
                setNote ("\"" + name + "\" exists: press Save again to replace it.");
                return;
            }

            window.answer ({ file });
            return;
        }

        const auto chosen = selectedEntries();

        // A single folder is entered rather than answered wherever files can be chosen, even if
        // folders can be chosen too.
        if (chosen.size() == 1 && chosen.front().isFolder && files)
        {
            showFolder (FolderListing::childOf (folder, chosen.front().name));
            return;
        }

        juce::Array<juce::File> answer;

        // Entries of a kind that cannot be chosen are left out: a file and a folder selected
        // together answer with the file alone when folders are not allowed.
        for (const auto& entry : chosen)
            if (entry.isFolder ? folders : files)
                answer.add (FolderListing::childOf (folder, entry.name));

        // When choosing folders only, an empty selection means the folder being shown.
        if (answer.isEmpty() && folders && ! files)
            answer.add (folder);

        if (answer.isEmpty())
        {
            setNote ("Choose a file.");
            return;
        }

        // Nothing may follow this call, as the callback it runs may let go of the window and this
        // panel with it.
        window.answer (answer);
    }

    juce::String getNote() const { return noteLabel.getText(); }
    juce::String getShownPath() const { return pathLabel.getText(); }
    juce::String getFileTypes() const { return fileTypesLabel.getText(); }
    juce::File getFolder() const { return folder; }

    void setFileName (const juce::String& name) { nameEditor.setText (name, false); }

    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        auto top = area.removeFromTop (26);
        upButton.setBounds (top.removeFromRight (60));
        pathLabel.setBounds (top.withTrimmedRight (6));
        area.removeFromTop (6);

        auto bottom = area.removeFromBottom (28);
        okButton.setBounds (bottom.removeFromRight (90));
        bottom.removeFromRight (6);
        cancelButton.setBounds (bottom.removeFromRight (90));
        bottom.removeFromRight (6);
        nameEditor.setBounds (bottom);
        // Shares its place with the name field: when saving, this label is empty, and otherwise
        // the field is hidden.
        fileTypesLabel.setBounds (bottom);
        area.removeFromBottom (4);
        noteLabel.setBounds (area.removeFromBottom (22));
        area.removeFromBottom (4);
        list.setBounds (area);
        // The cut depends on the label's width, so it is worked out again after every layout.
        showPath();
    }

private:
    std::vector<FolderListing::Entry> selectedEntries() const
    {
        std::vector<FolderListing::Entry> chosen;
        const auto rows = list.getSelectedRows();

        // Skips row numbers that the present listing does not have.
        for (int i = 0; i < rows.size(); ++i)
            if (juce::isPositiveAndBelow (rows[i], (int) listing.entries.size()))
                chosen.push_back (listing.entries[(size_t) rows[i]]);

        return chosen;
    }

    void setNote (const juce::String& text) { noteLabel.setText (text, juce::dontSendNotification); }

    // Starts from the folder's full path and not from the text shown, so a wider window brings
    // back what was cut. The label's borders are taken off because the text cannot use them.
    void showPath()
    {
        const auto width = (float) (pathLabel.getWidth() - pathLabel.getBorderSize().getLeftAndRight());
        pathLabel.setText (fitPathAtItsStart (folder.getFullPathName(), pathLabel.getFont(), width), juce::dontSendNotification);
    }

    int getNumRows() override { return (int) listing.entries.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        if (! juce::isPositiveAndBelow (row, (int) listing.entries.size()))
            return;

        const auto& entry = listing.entries[(size_t) row];
        const auto& laf = getLookAndFeel();

        if (selected)
            g.fillAll (laf.findColour (juce::TextEditor::highlightColourId));

        g.setColour (laf.findColour (juce::ListBox::textColourId));
        g.setFont ((float) height * 0.65f);
        g.drawText (entry.name + (entry.isFolder ? "/" : ""), 6, 0, width - 12, height, juce::Justification::centredLeft, true);
    }

    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override
    {
        // Drops other selected rows, so that outside save mode confirm answers for this row alone.
        list.selectRow (row);
        confirm();
    }

    void returnKeyPressed (int) override { confirm(); }

    // Any change of selection withdraws an overwrite warning already given, so the next Save warns
    // again. When saving, a selected file lends its name to the name field; a folder, or a row of
    // -1 after deselecting, leaves the typed name alone.
    void selectedRowsChanged (int lastRowSelected) override
    {
        warnedFor = juce::File();

        if (saving && juce::isPositiveAndBelow (lastRowSelected, (int) listing.entries.size())
            && ! listing.entries[(size_t) lastRowSelected].isFolder)
            nameEditor.setText (listing.entries[(size_t) lastRowSelected].name, false);
    }

    FileBrowserWindow& window;
    const juce::String patterns;
    // The order matters: members are initialised as declared, and files is worked out from
    // folders.
    const bool saving, folders, files, warnAboutOverwriting;
    juce::File folder;
    // The file the overwrite warning was last shown for; a default File means none.
    juce::File warnedFor;
    FolderListing listing;

    juce::Label pathLabel;
    juce::TextButton upButton { "Up" };
    juce::ListBox list;
    juce::Label noteLabel;
    juce::Label fileTypesLabel;
    juce::TextEditor nameEditor;
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton okButton;
};

// Owns the windows made by show, so they outlive the calls that opened them. JUCE deletes it at
// shutdown, which closes the windows still open.
class FileBrowserWindow::OpenWindows : private juce::DeletedAtShutdown
{
public:
    // Message thread only; made once a window exists, so after the desktop, and so
    // deleted before it.
    static OpenWindows* get (bool create)
    {
        if (instance == nullptr && create)
            instance = new OpenWindows();

        return instance;
    }

    ~OpenWindows() override
    {
        windows.clear();
        // A closing message that runs after this finds no list instead of a deleted one.
        instance = nullptr;
    }

    // Removing a window from here deletes it.
    juce::OwnedArray<FileBrowserWindow> windows;

private:
    OpenWindows() = default;
    static inline OpenWindows* instance = nullptr;
};

namespace
{
// What keeps a window open for its opener.
struct OpenWindowKeeper
{
    // Turns null when the window is deleted, so a keeper may outlive its window.
    juce::Component::SafePointer<FileBrowserWindow> window;
    std::function<void (juce::Component::SafePointer<FileBrowserWindow>)> close;

    // The message carries copies of both members, since the keeper is gone when it runs. Without a
    // message manager nothing is posted, and the window is left to its list.
    ~OpenWindowKeeper()
    {
        // Posted also on the message thread: the opener may let go from inside the
        // window's own click.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([w = window, c = close]
                                             { c (w); });
    }
};
} // namespace

// The result does not own the window: dropping its last copy asks for the window to be closed, so
// the opener has to hold it for as long as the browser should stay. Dropping it does not run the
// callback.
std::shared_ptr<void> FileBrowserWindow::show (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                                               int flags, float scale, juce::Rectangle<int> screenArea, Callback onChosen)
{
    auto window = std::make_unique<FileBrowserWindow> (title, initialLocation, patterns, flags, std::move (onChosen), scale, screenArea);
    auto keeper = std::make_shared<OpenWindowKeeper>();
    keeper->window = window.get();
    keeper->close = &FileBrowserWindow::close;
    OpenWindows::get (true)->windows.add (window.release());
    return keeper;
}

// The pointers are not owned and hold only until the windows close.
juce::Array<FileBrowserWindow*> FileBrowserWindow::getOpenWindows()
{
    juce::Array<FileBrowserWindow*> open;

    if (auto* list = OpenWindows::get (false))
        open.addArray (list->windows);

    return open;
}

// An answered window is usually asked to close twice, by answer and by its keeper. The second
// request finds a null pointer and does nothing.
void FileBrowserWindow::close (juce::Component::SafePointer<FileBrowserWindow> window)
{
    if (auto* list = OpenWindows::get (false); list != nullptr && window != nullptr)
        list->windows.removeObject (window.getComponent());
}

// A scale of zero or less stands for the desktop's own.
FileBrowserWindow::FileBrowserWindow (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns, int browserFlags,
                                      Callback callback, float windowScale, juce::Rectangle<int> screenArea)
    : juce::DocumentWindow (title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton),
      panel (std::make_unique<Panel> (*this, patterns, browserFlags)),
      onChosen (std::move (callback)),
      scale (windowScale > 0.0f ? windowScale : juce::Desktop::getInstance().getGlobalScaleFactor())
{
    // Where the opener names no place, or one that is gone: the home folder.
    auto start = initialLocation;

    // A start that is not a folder gives way to its parent. When saving, "/music/take.wav" opens
    // "/music" with "take.wav" already typed, whether or not that file exists.
    if (start != juce::File() && ! start.isDirectory())
    {
        if (hasBrowserFlag (browserFlags, juce::FileBrowserComponent::saveMode) && start.getParentDirectory().isDirectory())
            panel->setFileName (start.getFileName());

        start = start.getParentDirectory();
    }

    if (start == juce::File() || ! start.isDirectory())
        start = SystemPaths::home();

    // The last resort when even the home folder is missing.
    if (start == juce::File() || ! start.isDirectory())
        start = juce::File ("/");

    panel->showFolder (start);

    // The window's own units are the desktop's divided by its scale: placed in the
    // desktop's, a window drawn larger runs off the screen's far edges.
    const auto screen = screenArea.isEmpty() ? mainScreenArea() : screenArea;
    const auto placement = placeOnScreen (screen.isEmpty() ? panel->getLocalBounds() : screen, { panel->getWidth(), panel->getHeight() },
                                          scale, juce::Desktop::getInstance().getGlobalScaleFactor());
    // Before the window is made again for its native title bar, which asks for the scale.
    scale = placement.scale;

    setUsingNativeTitleBar (true);
    // The panel stays owned by its unique_ptr; the window only shows it. Fitting the window to the
    // content changes its size, so the placed bounds are set afterwards, and it is made visible
    // once it is in place.
    setContentNonOwned (panel.get(), true);
    setResizable (true, false);
    setBounds (placement.bounds);
    setVisible (true);
    toFront (true);
}

FileBrowserWindow::~FileBrowserWindow()
{
    // The panel is a member and so is destroyed before the base window that shows it; it is
    // detached while both still exist.
    clearContentComponent();
}

juce::File FileBrowserWindow::getFolder() const
{
    return panel->getFolder();
}

juce::StringArray FileBrowserWindow::getShownNames() const
{
    return panel->getShownNames();
}

juce::String FileBrowserWindow::getNote() const
{
    return panel->getNote();
}

juce::String FileBrowserWindow::getShownPath() const
{
    return panel->getShownPath();
}

juce::String FileBrowserWindow::getFileTypes() const
{
    return panel->getFileTypes();
}

void FileBrowserWindow::showFolder (const juce::File& folder)
{
    panel->showFolder (folder);
}

void FileBrowserWindow::selectNames (const juce::StringArray& names)
{
    panel->selectNames (names);
}

void FileBrowserWindow::setFileName (const juce::String& name)
{
    panel->setFileName (name);
}

void FileBrowserWindow::confirm()
{
    panel->confirm();
}

// Goes the same way as a choice, so a cancelled window also hides, closes and uses up its
// callback.
void FileBrowserWindow::cancel()
{
    answer ({});
}

void FileBrowserWindow::closeButtonPressed()
{
    cancel();
}

// Replaces the desktop's global scale for this window alone, and has to agree with the units its
// bounds were worked out in.
float FileBrowserWindow::getDesktopScaleFactor() const
{
    return scale;
}

// Hides the window at once, posts its closing, then runs the callback. The callback comes last
// because this object may not outlive it, and it is moved out first, so a further answer or cancel
// finds nothing to call.
void FileBrowserWindow::answer (juce::Array<juce::File> files)
{
    setVisible (false);

    // Closed at the next turn, not from inside the click that answered. A window a
    // test made itself is its own.
    if (OpenWindows::get (false) != nullptr && OpenWindows::get (false)->windows.contains (this))
        juce::MessageManager::callAsync ([window = juce::Component::SafePointer<FileBrowserWindow> (this)]
                                         { close (window); });

    // Once: the callback may let go of this window.
    if (auto callback = std::exchange (onChosen, nullptr))
        callback (std::move (files));
}
