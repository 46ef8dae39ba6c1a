'use strict';
/* exported msg, msgKeep, msgRelease, setName, setImg, setBk, setCount, setLook */

// Bridge of the navigation bar: the program calls these global functions with plain
// strings (setCount with a number). Every text goes into the page as text content or an attribute value,
// never as markup.

const STATUS_VISIBLE_MS = 3000;

const statusBox = document.getElementById('status');
const nameBox = document.getElementById('name');
const avatar = document.getElementById('avatar');
const countBox = document.getElementById('count');
let statusTimer = 0;
// A status set by msgKeep: shown until msgRelease, and again once a passing status fades.
let lastingText = null;

function asText(value) {
  return value === undefined || value === null ? '' : String(value);
}

function afterPassingStatus() {
  if (lastingText === null) {
    statusBox.classList.remove('shown');
  } else {
    statusBox.textContent = lastingText;
  }
}

function msg(text) {
  statusBox.textContent = asText(text);
  statusBox.classList.add('shown');
  clearTimeout(statusTimer);
  statusTimer = setTimeout(afterPassingStatus, STATUS_VISIBLE_MS);
}

function msgKeep(text) {
  lastingText = asText(text);
  clearTimeout(statusTimer);
  statusBox.textContent = lastingText;
  statusBox.classList.add('shown');
}

function msgRelease() {
  if (lastingText === null) {
    return;
  }
  // A passing status shown after the lasting one keeps its own few seconds.
  const showingLasting = statusBox.textContent === lastingText;
  lastingText = null;
  if (showingLasting) {
    clearTimeout(statusTimer);
    statusBox.classList.remove('shown');
  }
}

function setName(text) {
  nameBox.textContent = asText(text);
  nameBox.title = nameBox.textContent;
}

function setImg(url) {
  const address = asText(url);
  if (address === '') {
    avatar.hidden = true;
    avatar.removeAttribute('src');
    return;
  }
  avatar.hidden = false;
  avatar.src = address;
}

// An avatar that cannot be loaded leaves no broken-image sign in the bar.
avatar.addEventListener('error', () => {
  avatar.hidden = true;
});

function setBk() {
  document.body.classList.add('bk');
}

// The open note's word count (CJK characters and words of other scripts).
function setCount(count) {
  const number = Math.max(0, Math.trunc(Number(count)) || 0);
  countBox.textContent = `字数 ${number}`;
  countBox.hidden = false;
}

// The program's theme: the dark colours of nav.css while `dark` is true.
function setLook(dark) {
  document.documentElement.classList.toggle('nivra-dark', dark === true);
}
