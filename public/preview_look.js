// The program's look for the preview: the dark theme as a class on the root (its colours in
// preview.css), the dark style sheet of the code highlighting in place of the light one, and
// the type size (the writer's size and zoom together), which every other size follows.

export function setLook(dark, fontPixels) {
  const root = document.documentElement;
  root.classList.toggle('nivra-dark', dark === true);
  const wanted = dark === true ? 'dark' : 'light';
  for (const sheet of document.querySelectorAll('link[data-theme]')) {
    sheet.disabled = sheet.dataset.theme !== wanted;
  }
  if (Number.isFinite(fontPixels) && fontPixels > 0) {
    root.style.setProperty('--nivra-font-size', `${fontPixels}px`);
  }
}
