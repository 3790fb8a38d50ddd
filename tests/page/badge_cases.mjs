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

export const cases = [
  ['external with a TV monitor', [A, TV], '@win:external', ['📺 Samsung TV (KVM) MAIN pill-main']],
  ['external without a TV monitor', [A, B], '@win:external', ['📺 TV (KVM) MAIN pill-main']],
  [
    'external with a hidden TV monitor', [A, HIDDEN_TV], '@win:external',
    ['📺 Samsung TV (KVM) MAIN pill-main']
  ],
  ['external picks the first TV', [C, TV], '@win:external', ['📺 Charlie MAIN pill-main']],
  ['external with a blank after it', [TV], '@win:external ', []],
  ['external with a blank before it', [TV], ' @win:external', []],
  ['extend switch', [A], '@win:extend', []],
  ['clone switch', [A], '@win:clone', []],
  ['dynamic word', [A], '@dynamic:mirror_all', []],
  ['empty command', [A], '', []],
  [
    'mirror pair then an extension',
    [A, B, C],
    '"id:A+B origin:(0,0)" "id:C origin:(1920,0)"',
    ['🖥 Alpha MAIN pill-main', '💻 Bravo MIRROR pill-mirror', '📺 Charlie EXTEND pill-extend'],
  ],
  [
    'mirror pair alone', [A, B], '"id:A+B origin:(0,0)"',
    ['🖥 Alpha MIRROR pill-mirror', '💻 Bravo MIRROR pill-mirror']
  ],
  [
    'single segment, one ID', [A], 'displayplacer "id:A res:1920x1080 origin:(0,0)"',
    ['🖥 Alpha MAIN pill-main']
  ],
  ['no origin counts as 0', [A], '"id:A"', ['🖥 Alpha MAIN pill-main']],
  [
    'extension to the left',
    [A, B],
    '"id:A origin:(0,0)" "id:B origin:(-1920,0)"',
    ['🖥 Alpha MAIN pill-main', '💻 Bravo EXT LEFT pill-extend'],
  ],
  ['first segment away from 0', [A], '"id:A origin:(1920,0)"', ['🖥 Alpha EXTEND pill-extend']],
  ['first segment left of 0', [A], '"id:A origin:(-1920,0)"', ['🖥 Alpha EXT LEFT pill-extend']],
  [
    'later segment at 0',
    [A, B],
    '"id:A origin:(1920,0)" "id:B origin:(0,0)"',
    ['🖥 Alpha EXTEND pill-extend', '💻 Bravo EXTEND pill-extend'],
  ],
  [
    'switched off, first segment at 0 included',
    [A, B, C],
    '"id:A+B enabled:false origin:(0,0)" "id:C origin:(0,0)"',
    ['🖥 Alpha OFF pill-off', '💻 Bravo OFF pill-off', '📺 Charlie EXTEND pill-extend'],
  ],
  ['Enabled:False is not off', [A], '"id:A Enabled:False"', ['🖥 Alpha MAIN pill-main']],
  ['off matched inside a longer word', [A], '"id:A xenabled:falsey"', ['🖥 Alpha OFF pill-off']],
  [
    'a hidden monitor drops out and its partner is alone', [HIDDEN_A, B], '"id:A+B origin:(0,0)"',
    ['💻 Bravo MAIN pill-main']
  ],
  [
    'places counted after hidden monitors',
    [HIDDEN_A, B, C],
    '"id:A+B+C origin:(0,0)" "id:X origin:(1,0)"',
    ['💻 Bravo MAIN pill-main', '📺 Charlie MIRROR pill-mirror', '🖥 X EXTEND pill-extend'],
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
    'empty parts of an ID list', [A, B], '"id:+A++B+ origin:(0,0)"',
    ['🖥 Alpha MIRROR pill-mirror', '💻 Bravo MIRROR pill-mirror']
  ],
  ['last id: token wins', [A, B], '"id:A id:B"', ['💻 Bravo MAIN pill-main']],
  [
    'origin without its closing bracket', [A], '"id:A origin:(-1920,0"',
    ['🖥 Alpha EXT LEFT pill-extend']
  ],
  [
    'origin cut to -192', [A, B], '"id:B origin:(0,0)" "id:A origin:(-1920"',
    ['💻 Bravo MAIN pill-main', '🖥 Alpha EXT LEFT pill-extend']
  ],
  ['origin:(5 gives 0', [A], '"id:A origin:(5"', ['🖥 Alpha MAIN pill-main']],
  ['origin:() gives 0', [A], '"id:A origin:()"', ['🖥 Alpha MAIN pill-main']],
  [
    'the last origin counts', [A], '"id:A origin:(-5,0) origin:(0,0)"',
    ['🖥 Alpha MAIN pill-main']
  ],
  [
    'trailing text after the integer', [A], '"id:A origin:(-7px,0)"',
    ['🖥 Alpha EXT LEFT pill-extend']
  ],
  ['letters give no number', [A], '"id:A origin:(abc,0)"', ['🖥 Alpha EXTEND pill-extend']],
  ['a lone minus gives no number', [A], '"id:A origin:(-5"', ['🖥 Alpha EXTEND pill-extend']],
  ['an empty pair of quotes first', [A], '"" "id:A origin:(0,0)"', []],
  ['an unclosed quote', [A], '"id:A origin:(0,0)', []],
  [
    'tabs and line feeds part tokens', [A], '"id:A\torigin:(-10,0)\n"',
    ['🖥 Alpha EXT LEFT pill-extend']
  ],
];
