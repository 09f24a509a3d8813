#pragma once

// Every lock of the plug-in, and the one order in which they are taken. The chain
// manager (PitchSequencerManager) holds most of them; the link, the processor, the
// format entry points, the file chooser's program, the X error filter and the
// ending of thread pools hold the rest. This header declares nothing: it is the
// one place where the order is written down, included by the chain manager.
//
// Locks, in the one order in which they are taken: a thread holding a lock takes
// only locks further down the list.
//  1. A message-thread callback's gate (CallbackGate): every timer, trigger, change
//     listener and chooser answer that the processor, the chain, a module, the
//     parameter bindings, the parameter tree or the presets give the message thread
//     runs holding its gate, and may take any lock below. Destructors close the
//     gates holding no lock; closing waits only for a call already under way.
//     Nothing waits for the message thread itself: the processor may be destroyed
//     on any thread.
//  2. The link's discovery lock (IpcManager): the discovery job for its whole run,
//     its sleep between passes included, and a connect (IpcManager::connect, on the
//     link's pool) through its wait for the peer's acknowledgement. The discovery
//     callback (the discovered-client list) and a connect's onConnected run under it.
//  3. The link's connect lock (PipeConnection): connectToPipe, disconnect and
//     disconnectConnection, under the discovery lock in a connect, alone in a close
//     (message thread) or the shutdown. Held while the reader and writer threads are
//     waited for (a reader inside a callback finishes it first) and while
//     connectionMade and connectionLost run: a lost connection takes its pipe out of
//     the lock file (folder lock) and reports the loss.
//  4. The link's handshakeLock: a connect, under the discovery lock, and the reader
//     thread when the peer's disconnect comes (a handshake it ends fails). The
//     connect takes the link's state lock under it as the connection is made
//     (IpcManager::connect).
//  5. The link's passMemoryLock: the discovery pass, under the discovery lock; held
//     across the registry's trim (IpcManager::getPipeEntries), the folder lock's
//     wait included.
//  6. The link's folder lock (LinkFiles::ScopedFolderLock, an flock on
//     ".connections.flock" in the product folder, shared with other instances and
//     the siblings): every rewrite of the registry and of the lock file (trimLines,
//     updateLines). Waiting for it lasts up to 2 s (defaultTimeoutMs), less once the
//     link closes. Taken under locks 2, 3 and 5, and alone on the message thread
//     when the user disconnects (closeConnection) and on the reader thread when the
//     peer does; only file work is done under it.
//     The link's locks and the ones below are never held together: the link calls
//     back only into innermost locks, and the processor calls into the link with
//     none of its own held, but for sends, which take no lock.
//  7. The processor's block lock: the audio thread for its whole block; a preset
//     load (message thread) and a load of the parameter bindings (a host thread
//     restoring a state), so that neither lands in the middle of a block. The MIDI
//     file export takes it only to wait for a block under way, and releases it
//     before it takes the main lock.
//  8. The chain's main lock: the audio thread for the chain's block (queued edits
//     are applied at its end; when no block came for a tick of the edits' timer,
//     the message thread applies them, trying for the lock as a block does, and
//     takes the module-list lock under it); message and host threads for transport, chain-wide
//     settings, the MIDI file export and every change of the shared undo history
//     (named steps, undo and redo, parameter values written into the tree, state
//     reads and writes). Declaring a module's change takes it. Everyone else holds
//     it only briefly, but for the export: it holds it for the whole render, while
//     audio blocks only try for it (passHostMidi, and the parameter bindings'
//     adjustment after chain edits, through tryUnderMainLock) and pass the host's
//     MIDI; no audio block waits for it while an export renders. A host
//     save copies a few values under it and builds the saved text afterwards; the
//     parameter tree's timer takes it only when a value changed, and writes only the
//     values that did.
//  9. The parameter tree's lock (ParameterTreeState): every change of the
//     processor's parameter tree, after the main lock where both are held (the
//     timer's writes, undo and redo, a restore's replacement of the tree, which
//     clears the undo history); the timer's search for changed values and a host
//     save's copy take it alone. The audio thread never takes it, nor the undo
//     history: what a block applies had its tree entry and undo step written by
//     the thread that asked.
// 10. The parameter bindings' table lock: host threads applying a parameter, the
//     audio thread adjusting the table after chain edits (under the main lock, when
//     it got it at once), the message thread assigning; each only for a copy or a
//     few writes.
// 11. The chain's module-list lock: whoever walks the list or looks a module up by
//     index (a view holds it while it builds its editors); the audio thread only
//     tries for it, to change the list (queued edits wait for a block that gets it)
//     and, with a sibling, to read module 0 (tryWithModule).
// 12. The home page's sequencersLock (the editor, message thread).
// 13. A module's lock: the audio thread while it processes the module, and every
//     writer of its settings; a child sequence's after its parent's.
// Innermost, with no other lock taken under them: a module's saved-text lock (a
// copy of its state text, which a host save takes without the module's lock), the
// bin of trees the undo history let go of (ReleasedTrees, a spin lock: filled
// under the main lock, emptied with none held), the processor's state-reply lock
// (the link thread stores the sibling's last reply, the message thread reads it),
// the update check's address lock, a host parameter's name lock, the preset
// catalogue's pending-store lock, the last note-on slot (a lock-free word), the
// link's state, callback, discovered-pipe and discovered-client locks (callbacks
// are copied out and called with none of them held), and the format entry points'
// own locks (the VST3 factory, controller and host handler, the LV2 instance list).
// Also innermost, each taken with nothing of the plug-in's under it:
//  - The link's callback-thread lock (IpcManager::callbackThreadsLock): a callback's
//    thread notes itself under it as the callback starts and ends, and the
//    manager's shutdown counts its own callbacks under it before it waits for the
//    others, holding it no longer.
//  - The link's lock of managers deleted on threads of their own (DeletionsLeftRunning
//    in IpcManager.cpp, one per process): the thread that hands a manager over, and
//    the deleting thread once the manager and every lock of it are gone; at the
//    program's end or the library's unload its destructor waits on it, for up to
//    10 s, for those deletions (the wait lets go of it).
//  - The ending lock of a thread pool being ended (PoolThreads::end, for the
//    processor's worker pool and the link's pool): each pool thread's last job notes
//    its thread under it, and the thread ending the pool counts them under it; the
//    wait for them is outside it.
//  - The file chooser program's two locks (ChooserProgram.cpp), which nest: the
//    list of readers of programs ended before they answered (RunningReaders, one
//    per process), taken by the message thread as a chooser ends and hands its
//    reader over (finished readers are joined under it: a reader never takes it),
//    and at the program's end or the library's unload, where each run's lock is
//    taken under it and each reader is joined; and a run's lock
//    (ChooserProgram::Run::mutex), taken by the run's reader thread as it reaps the
//    program and posts the answer to the message thread (the framework's message
//    queue lock under it), by the message thread as the chooser ends and as the
//    posted answer takes the callback (called with it let go), and under the
//    list's lock at unload.
//  - The X error filter's lock (the Chain in x11errors/X11ErrorHandlers.cpp, one in
//    each filter library loaded, shared by every copy of the plug-in that uses
//    it): the message thread as an editor puts
//    the filter in front and asks whether it is; under it only Xlib's and the
//    dynamic loader's own locks (opening Xlib once, setting the handler, locking the
//    display to mark the framework's connection). The filter itself, which Xlib
//    calls as errors come, takes no lock.
//  - A file writer's lock on the new file it writes beside its target
//    (PrivateFiles::Writer, an flock taken on the file it just made): other writers
//    only try for it, never waiting, as they clear what killed writes left.
//  - The host notice lock (HostNotices, one per plug-in module): the message thread
//    reads it around each notice to the host's wrapper (a parameter's value, new
//    names, a changed state), under whatever it holds then; a VST3 controller's
//    terminate (a host thread) writes it while the framework's controller stops
//    listening, with only the framework's listener lock under it. An instance of
//    the plug-in never ends under it.
