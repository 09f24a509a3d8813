-- ardour7-lua create_session.lua SESSION_DIR FORMAT
--
-- Creates a session at 48 kHz on the Dummy audio backend with two MIDI tracks:
-- "Lumivane" holding the plug-in in FORMAT ("LV2" or "VST3"), and "Recorded",
-- whose only input is the MIDI output of "Lumivane". Prints every plug-in named
-- Lumivane that Ardour lists ("listed FORMAT UNIQUE-ID"), then saves the session.
local dir, format = arg[1], arg[2]

-- The Dummy backend, chosen explicitly: the interpreter's own engine set-up
-- records MIDI early.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy audio backend")
backend:set_device_name ("Silence")
backend:set_buffer_size (512)

assert (create_session (dir, "lumivane", 48000), "cannot create the session")

local types = { [ARDOUR.PluginType.LV2] = "LV2", [ARDOUR.PluginType.VST3] = "VST3" }
local found = nil

for info in ARDOUR.LuaAPI.list_plugins ():iter () do
  if info.name == "Lumivane" and types[info.type] then
    print ("listed " .. types[info.type] .. " " .. info.unique_id)
    if types[info.type] == format then found = info end
  end
end

assert (found, "Ardour does not list Lumivane as " .. format)

local midi = ARDOUR.DataType ("midi")

local function add_track (name)
  local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (midi, 1), false,
                                         ARDOUR.PluginInfo (), nil, nil, 1, name,
                                         ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
  for track in tracks:iter () do return track end
end

local generator = add_track ("Lumivane")
local recorded = add_track ("Recorded")
assert (generator and recorded, "cannot add the MIDI tracks")

local plugin = ARDOUR.LuaAPI.new_plugin (Session, found.unique_id, found.type, "")
assert (not plugin:isnil (), "cannot instantiate Lumivane as " .. format)
assert (generator:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot add Lumivane to the track")

generator:output ():disconnect_all (nil)
recorded:input ():disconnect_all (nil)
assert (generator:output ():midi (0):connect (recorded:input ():midi (0):name ()) == 0, "cannot connect the tracks")

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("created " .. dir)
