ardour {
	["type"]    = "dsp",
	name        = "Lumivane Note Log",
	category    = "Utility",
	license     = "MIT",
	author      = "Lumivane tests",
	description = [[Passes MIDI on unchanged and keeps its note messages, each with the transport position it passed at, and every move of the transport other than by playing on]]
}

-- The log, in shared memory for the session script to read: a count, then four
-- integers an entry: the transport position in samples; the status byte (0 for
-- a move of the transport); the note number and velocity (number + 256 x
-- velocity); 1 while the transport rolls, else 0.
local capacity = 2048

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_init (rate)
	self:shmem ():allocate (1 + 4 * capacity)
	self:shmem ():atomic_set_int (0, 0)
end

function dsp_configure (ins, outs)
	n_out = outs
end

local expected = nil

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)

	local count = self:shmem ():atomic_get_int (0)
	local log = self:shmem ():to_int (1):array ()
	local position = Session:transport_sample ()
	local rolling = Session:transport_rolling () and 1 or 0

	local function keep (at, status, data)
		if count < capacity then
			log[count * 4 + 1] = at
			log[count * 4 + 2] = status
			log[count * 4 + 3] = data
			log[count * 4 + 4] = rolling
			count = count + 1
		end
	end

	if expected and position ~= expected then
		keep (position, 0, 0)
	end
	expected = position + rolling * n_samples

	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib ~= ARDOUR.ChanMapping.Invalid then
		for _, e in pairs (bufs:get_midi (ib):table ()) do
			local bytes = e:buffer ():array ()
			local kind = bytes[1] & 0xf0
			if e:size () == 3 and (kind == 0x80 or kind == 0x90) then
				keep (position + e:time (), bytes[1], bytes[2] | (bytes[3] << 8))
			end
		end
	end

	self:shmem ():atomic_set_int (0, count)
end
