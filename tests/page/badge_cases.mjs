// parseBadges cases: a space's monitors, a command, and the badges as
// "glyph label ROLE class". Run in the page as the program serves it (tests/browser) and
// on the module itself (tests/page).
function monitor(id, label, {icon = 'display', hidden = false} = {}) {
  return {id, label, note: '', icon, ignoredInSpace: hidden};
}

const A = monitor('A', 'Alpha');
const B = monitor('B', 'Bravo', {icon: 'laptopcomputer'});
const C = monitor('C', 'Charlie', {icon: 'tv.fill'});
const TV = monitor('TV1', 'Samsung TV (KVM)', {icon: 'tv.fill'});
const HIDDEN_A = monitor('A', 'Alpha', {hidden: true});
const HIDDEN_TV = monitor('TV1', 'Samsung TV (KVM)', {icon: 'tv.fill', hidden: true});

// A switch command's one badge: its role alone.
const sw = (role, cls) => [`  ${role} ${cls}`];

export const cases = [
  ['clone', [A], '@win:clone', sw('One picture', 'pill-mirror')],
  ['mirror_all', [A], '@dynamic:mirror_all', sw('One picture', 'pill-mirror')],
  ['extend', [A], '@win:extend', sw('Extend all', 'pill-extend')],
  ['extend_all', [A], ' @dynamic:extend_all\n', sw('Extend all', 'pill-extend')],
  ['internal', [A], '@win:internal', sw('Laptop only', 'pill-main')],
  ['laptop_only', [A], '@dynamic:laptop_only', sw('Laptop only', 'pill-main')],
  ['external, a TV monitor or none', [A, TV], '@win:external', sw('Externals only', 'pill-main')],
  ['a switch word in capitals is none', [A], '@Win:Extend', []],
  ['a switch word beside others is none', [A], '@win:extend now', []],
  ['empty command', [A], '', []],
  [
    'mirror pair then one right of it',
    [A, B, C],
    '"id:A+B origin:(0,0)" "id:C origin:(1920,0)"',
    ['🖥 Alpha MAIN pill-main', '💻 Bravo MIRROR pill-mirror', '📺 Charlie right of pill-extend'],
  ],
  [
    'mirror pair alone', [A, B], '"id:A+B origin:(0,0)"',
    ['🖥 Alpha MIRROR pill-mirror', '💻 Bravo MIRROR pill-mirror']
  ],
  [
    'single segment, one ID', [A], 'displayplacer "id:A res:1920x1080 origin:(0,0)"',
    ['🖥 Alpha MAIN pill-main']
  ],
  ['no origin counts as 0,0', [A], '"id:A"', ['🖥 Alpha MAIN pill-main']],
  [
    'left, below and above the main display',
    [A, B, C, TV],
    '"id:A origin:(0,0)" "id:B origin:(-1920,0)" "id:C origin:(0,1080)" "id:TV1 origin:(0,-1440)"',
    [
      '🖥 Alpha MAIN pill-main', '💻 Bravo left of pill-extend', '📺 Charlie below pill-extend',
      '📺 Samsung TV (KVM) above pill-extend'
    ],
  ],
  [
    'a diagonal place goes by the larger offset, a tie by x',
    [A, B, C, TV],
    '"id:A" "id:B origin:(1920,2160)" "id:C origin:(-2560,-1440)" "id:TV1 origin:(-1080,1080)"',
    [
      '🖥 Alpha MAIN pill-main', '💻 Bravo below pill-extend', '📺 Charlie left of pill-extend',
      '📺 Samsung TV (KVM) left of pill-extend'
    ],
  ],
  [
    'a lone display away from 0,0', [A], '"id:A origin:(1920,0)"',
    ['🖥 Alpha right of pill-extend']
  ],
  [
    'the main display need not come first',
    [A, B],
    '"id:A origin:(1920,0)" "id:B origin:(0,0)"',
    ['🖥 Alpha right of pill-extend', '💻 Bravo MAIN pill-main'],
  ],
  [
    'a later segment at 0,0 mirrors the main display',
    [A, B],
    '"id:A origin:(0,0)" "id:B origin:(0,0)"',
    ['🖥 Alpha MAIN pill-main', '💻 Bravo MIRROR pill-mirror'],
  ],
  [
    'switched off, at 0,0 too, and not the main display',
    [A, B, C],
    '"id:A+B enabled:false origin:(0,0)" "id:C origin:(0,0)"',
    ['🖥 Alpha OFF pill-off', '💻 Bravo OFF pill-off', '📺 Charlie MAIN pill-main'],
  ],
  ['off in any letter case', [A], '"id:A Enabled:False"', ['🖥 Alpha OFF pill-off']],
  ['off matched inside a longer word', [A], '"id:A xenabled:falsey"', ['🖥 Alpha OFF pill-off']],
  [
    'a hidden monitor drops out and its partner is alone', [HIDDEN_A, B], '"id:A+B origin:(0,0)"',
    ['💻 Bravo MAIN pill-main']
  ],
  [
    'places counted after hidden monitors',
    [HIDDEN_A, B, C],
    '"id:A+B+C origin:(0,0)" "id:X origin:(1,0)"',
    ['💻 Bravo MAIN pill-main', '📺 Charlie MIRROR pill-mirror', '🖥 X right of pill-extend'],
  ],
  ['unknown ID', [A], '"id:ZZZ-DISPLAY7 origin:(0,0)"', ['🖥 ZZZ-DISPLAY7 MAIN pill-main']],
  [
    'the later of two monitors with one ID',
    [A, monitor('A', 'Second Alpha', {icon: 'tv.fill'})],
    '"id:A"',
    ['📺 Second Alpha MAIN pill-main'],
  ],
  [
    'a segment without IDs still counts',
    [A, B],
    '"id:A+B origin:(0,0)" "res:1920x1080" "id: origin:(0,0)"',
    ['🖥 Alpha MAIN pill-main', '💻 Bravo MIRROR pill-mirror'],
  ],
  [
    'empty parts of an ID list give no badge', [A, B], '"id:+A++B+ origin:(0,0)"',
    ['🖥 Alpha MIRROR pill-mirror', '💻 Bravo MIRROR pill-mirror']
  ],
  ['last id: token wins', [A, B], '"id:A id:B"', ['💻 Bravo MAIN pill-main']],
  [
    'origin without its closing bracket', [A], '"id:A origin:(-1920,0"',
    ['🖥 Alpha left of pill-extend']
  ],
  [
    'an origin read as far as it goes', [A, B], '"id:B origin:(0,0)" "id:A origin:(-7px,300)"',
    ['💻 Bravo MAIN pill-main', '🖥 Alpha left of pill-extend']
  ],
  [
    'an origin that reads as nothing stays 0,0', [A, B], '"id:A origin:(abc,0)" "id:B origin:(-5"',
    ['🖥 Alpha MAIN pill-main', '💻 Bravo left of pill-extend']
  ],
  [
    'an empty pair of quotes is a segment of its own', [A, B],
    '"" "id:A origin:(0,0)" "id:B origin:(0,900)"',
    ['🖥 Alpha MAIN pill-main', '💻 Bravo below pill-extend']
  ],
  ['an unclosed quote', [A], '"id:A origin:(0,0)', []],
  [
    'tabs and line feeds part tokens', [A], '"id:A\torigin:(-10,0)\n"',
    ['🖥 Alpha left of pill-extend']
  ],
];
